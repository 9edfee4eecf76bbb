#include "manager/http/socket_bio.h"

#include <cerrno>
#include <cstdint>
#include <openssl/bio.h>
#include <sys/socket.h>

namespace manager::http {

namespace {

int socketOf(BIO* bio) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

// A socket that would block asks OpenSSL to try again, as its own BIO does.
bool wouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

int writeBytes(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n = 0;
  do {
    n = ::send(socketOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && wouldBlock()) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(n);
}

int readBytes(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n = 0;
  do {
    n = ::recv(socketOf(bio), data, static_cast<std::size_t>(length), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && wouldBlock()) {
    BIO_set_retry_read(bio);
  }
  return static_cast<int>(n);
}

long control(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
  // Nothing is buffered here: a flush has nothing to do. Every other request
  // is one this BIO does not support.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD* socketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "nosignal socket");
    if (made != nullptr) {
      BIO_meth_set_write(made, &writeBytes);
      BIO_meth_set_read(made, &readBytes);
      BIO_meth_set_ctrl(made, &control);
    }
    return made;
  }();
  return method;
}

} // namespace

BIO* SocketBio::create(int fd) {
  BIO_METHOD* method = socketMethod();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (bio != nullptr) {
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    BIO_set_init(bio, 1);
  }
  return bio;
}

} // namespace manager::http
