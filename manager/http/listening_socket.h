#pragma once

#include <string>

namespace manager::http {

// The server's listening socket: non-blocking, close-on-exec.
class ListeningSocket final {
public:
  // Binds the first address `host` resolves to that can be bound, and
  // listens; -1 when none can (also when another socket has the address).
  [[nodiscard]] static int open(const std::string& host, int port);
  // The port a bound socket has (the one picked for port 0).
  [[nodiscard]] static int portOf(int fd);
};

} // namespace manager::http
