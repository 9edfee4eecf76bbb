#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace manager_test {

// A plain TCP connection to 127.0.0.1, for clients that misbehave on purpose
// (slow, silent, gone) and for bytes the HTTP client would not send.
class RawConnection {
public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  [[nodiscard]] bool connected() const { return fd_ >= 0; }
  // False once the server has closed the connection.
  bool send(const std::string& bytes);
  // One answer (head and Content-Length body), or nothing when none comes
  // within `limit` or the connection closes first.
  [[nodiscard]] std::optional<std::string> readAnswer(std::chrono::milliseconds limit);
  // Whether the server closes the connection within `limit`; bytes that
  // arrive meanwhile are kept in received().
  [[nodiscard]] bool closedWithin(std::chrono::milliseconds limit);
  // Closes it now (the server sees the client leave).
  void close();
  [[nodiscard]] const std::string& received() const { return received_; }

private:
  // Reads what is there within `limit`; false on end of stream or error.
  bool readSome(std::chrono::milliseconds limit);

  int fd_ = -1;
  std::string received_;
};

// The status code of an answer's status line; -1 when it has none.
[[nodiscard]] int statusOf(const std::string& answer);

} // namespace manager_test
