/*
 * Sends one datagram to the socket named by NOTIFY_SOCKET. Every problem, from a missing variable
 * to a short send, returns false rather than raising, so callers may ignore the result.
 */
#include "manager/runtime/service_notifier.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace manager::runtime {

bool ServiceNotifier::notify(const std::string& state) {
  const char* variable = std::getenv("NOTIFY_SOCKET");
  if (variable == nullptr) {
    return false;
  }
  const std::string path = variable;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path, or "@name" for a socket in the abstract namespace.
  if (path.size() < 2 || (path[0] != '/' && path[0] != '@') ||
      path.size() > sizeof(address.sun_path) - 1) {
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  if (path[0] == '@') {
    // An abstract socket's name starts with a NUL byte in place of the '@'.
    address.sun_path[0] = '\0';
  }
  // The length counts the path bytes only, with no terminating NUL; an abstract name is matched by
  // exactly this many bytes.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());

  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    return false;
  }
  const ssize_t sent = ::sendto(socket, state.data(), state.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), length);
  ::close(socket);
  return sent == static_cast<ssize_t>(state.size());
}

} // namespace manager::runtime
