#include "manager/http/transport.h"

#include "manager/http/socket_bio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

namespace manager::http {

namespace {

bool wouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

// OpenSSL counts in int.
int tlsLength(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

} // namespace

Transport::Transport(int fd, SSL_CTX* tls) : fd_(fd), established_(tls == nullptr) {
  if (tls == nullptr) {
    return;
  }
  ssl_ = SSL_new(tls);
  BIO* bio = ssl_ != nullptr ? SocketBio::create(fd) : nullptr;
  if (bio == nullptr) {
    // Out of memory: the handshake fails and the connection is closed.
    SSL_free(ssl_);
    ssl_ = nullptr;
    return;
  }
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_accept_state(ssl_);
}

Transport::~Transport() {
  SSL_free(ssl_);
}

Transport::Status Transport::handshake() {
  if (established_) {
    return Status::Done;
  }
  if (ssl_ == nullptr) {
    return Status::Failed;
  }
  ERR_clear_error();
  const int returned = SSL_do_handshake(ssl_);
  if (returned == 1) {
    established_ = true;
    return Status::Done;
  }
  return tlsStatus(returned);
}

Transport::Result Transport::read(char* buffer, std::size_t size) {
  if (ssl_ == nullptr) {
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n > 0) {
      return {Status::Done, static_cast<std::size_t>(n)};
    }
    if (n == 0) {
      return {Status::Ended, 0};
    }
    return {wouldBlock() || errno == EINTR ? Status::WantRead : Status::Failed, 0};
  }
  ERR_clear_error();
  const int n = SSL_read(ssl_, buffer, tlsLength(size));
  if (n > 0) {
    return {Status::Done, static_cast<std::size_t>(n)};
  }
  return {tlsStatus(n), 0};
}

bool Transport::holdsUnread() const {
  return ssl_ != nullptr && SSL_has_pending(ssl_) == 1;
}

Transport::Result Transport::write(const char* data, std::size_t size) {
  while (!backlog_.empty()) {
    const Result flushed = writeNow(backlog_.data(), backlog_.size());
    if (flushed.status != Status::Done) {
      return {flushed.status, 0};
    }
    backlog_.erase(0, flushed.bytes);
  }
  return writeNow(data, size);
}

void Transport::writeSoon(std::string_view bytes) {
  if (!backlog_.empty()) {
    backlog_.append(bytes);
    return;
  }
  const Result sent = writeNow(bytes.data(), bytes.size());
  if (sent.status == Status::Done) {
    backlog_.assign(bytes.substr(sent.bytes));
  } else if (sent.status == Status::WantRead || sent.status == Status::WantWrite) {
    // OpenSSL may hold these bytes half sent: they must be offered again,
    // all of them, before anything else.
    backlog_.assign(bytes);
  }
}

void Transport::endWriting() {
  if (ssl_ != nullptr && established_) {
    ERR_clear_error();
    // Without waiting: a close_notify that cannot go now is not worth a
    // stalled thread; the FIN still tells the client the answer is whole.
    (void)SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  ::shutdown(fd_, SHUT_WR);
}

Transport::Result Transport::writeNow(const char* data, std::size_t size) {
  if (size == 0) {
    return {Status::Done, 0};
  }
  if (ssl_ == nullptr) {
    ssize_t n = 0;
    do {
      n = ::send(fd_, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      return {Status::Done, static_cast<std::size_t>(n)};
    }
    return {n < 0 && wouldBlock() ? Status::WantWrite : Status::Failed, 0};
  }
  if (!established_) {
    return {Status::Failed, 0};
  }
  ERR_clear_error();
  const int n = SSL_write(ssl_, data, tlsLength(size));
  if (n > 0) {
    return {Status::Done, static_cast<std::size_t>(n)};
  }
  return {tlsStatus(n), 0};
}

Transport::Status Transport::tlsStatus(int returned) const {
  switch (SSL_get_error(ssl_, returned)) {
  case SSL_ERROR_WANT_READ:
    return Status::WantRead;
  case SSL_ERROR_WANT_WRITE:
    return Status::WantWrite;
  case SSL_ERROR_ZERO_RETURN:
    return Status::Ended;
  default:
    // What failed stays out of this thread's error queue, where it would
    // confuse the next connection's calls.
    ERR_clear_error();
    return Status::Failed;
  }
}

} // namespace manager::http
