#pragma once

#include <openssl/types.h>

namespace manager::http {

// The OpenSSL I/O layer of one connection. OpenSSL's own socket BIO writes
// with write(), which raises SIGPIPE when the peer has gone and would end a
// process that has not ignored it; this one sends with MSG_NOSIGNAL, like
// the server's plain connections, and never closes the socket.
class SocketBio final {
public:
  // A BIO over the non-blocking socket `fd`; null when out of memory.
  [[nodiscard]] static BIO* create(int fd);
};

} // namespace manager::http
