#pragma once

#include <cstddef>
#include <openssl/types.h>
#include <string>
#include <string_view>

namespace manager::http {

// The bytes of one connection: straight through its non-blocking socket, or
// through TLS over it. Every read and write of the server goes through here,
// so plain and TLS connections share one path. One thread at a time uses it
// (the accepting thread, or the worker that holds the connection).
class Transport final {
public:
  enum class Status {
    Done,      // bytes moved (or the handshake is complete)
    WantRead,  // try again once the socket is readable
    WantWrite, // try again once the socket is writable
    Ended,     // the peer closed the connection in good order
    Failed,    // broken, reset, or not TLS where TLS was expected
  };
  struct Result {
    Status status = Status::Failed;
    std::size_t bytes = 0;
  };

  // `fd` stays the caller's to close. With `tls`, the connection is the
  // server side of a TLS session over `fd`.
  Transport(int fd, SSL_CTX* tls);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  // Whether requests can be read: at once for plain connections, after the
  // handshake for TLS ones.
  [[nodiscard]] bool established() const { return established_; }
  // Advances the TLS handshake as far as the bytes at hand allow; never waits.
  [[nodiscard]] Status handshake();

  [[nodiscard]] Result read(char* buffer, std::size_t size);
  // Whether bytes have left the socket that read() has not handed out yet:
  // OpenSSL reads whole records, and epoll cannot see what it holds.
  [[nodiscard]] bool holdsUnread() const;
  // Part of the bytes may go; offer the rest again (TLS requires the same
  // bytes after WantRead or WantWrite). Bytes left by writeSoon() go first.
  [[nodiscard]] Result write(const char* data, std::size_t size);
  // Sends what can go now without waiting; the rest goes before the next
  // write's own bytes.
  void writeSoon(std::string_view bytes);
  // Ends our direction (TLS close_notify, then FIN); reading goes on.
  void endWriting();

private:
  [[nodiscard]] Result writeNow(const char* data, std::size_t size);
  [[nodiscard]] Status tlsStatus(int returned) const;

  int fd_;
  SSL* ssl_ = nullptr;
  bool established_;
  std::string backlog_;
};

} // namespace manager::http
