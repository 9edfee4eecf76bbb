/*
 * Adapts one fully received request to httplib's Stream. Reads copy from the held bytes, writes
 * gather the answer and flush it through the Transport once kFlushBytes have collected, and
 * sendAnswer sends the rest. Once a send fails or times out, the stream is marked failed: later
 * writes return -1 and sendAnswer returns false.
 */
#include "manager/http/buffered_stream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace manager::http {

namespace {

using Clock = std::chrono::steady_clock;

// The address of one end of a socket as text and port; empty when unknown.
void describe(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  ip.clear();
  port = 0;
  // On failure, and for families other than IPv4 and IPv6, ip stays empty and port stays 0.
  if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) {
    return;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

} // namespace

ssize_t BufferedStream::read(char* ptr, size_t size) {
  // A read past the end returns 0, which ends the parser's input.
  const std::size_t n = std::min(size, request_.size() - position_);
  std::memcpy(ptr, request_.data() + position_, n);
  position_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t BufferedStream::write(const char* ptr, size_t size) {
  if (failed_) {
    return -1;
  }
  answer_.append(ptr, size);
  // A write that fills the buffer to 256 KB or more sends it at once, so a long export is never
  // held whole in memory.
  if (answer_.size() >= kFlushBytes && !sendPending()) {
    return -1;
  }
  return static_cast<ssize_t>(size);
}

void BufferedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  describe(transport_.fd(), true, ip, port);
}

void BufferedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  describe(transport_.fd(), false, ip, port);
}

bool BufferedStream::sendAnswer() {
  return !failed_ && sendPending();
}

bool BufferedStream::sendPending() {
  // The deadline is set per call, so each flushed part gets the full write limit.
  const auto deadline = Clock::now() + writeLimit_;
  std::size_t sent = 0;
  while (sent < answer_.size()) {
    const Transport::Result result = transport_.write(answer_.data() + sent, answer_.size() - sent);
    if (result.status == Transport::Status::Done) {
      sent += result.bytes;
      continue;
    }
    if (result.status == Transport::Status::WantWrite ||
        result.status == Transport::Status::WantRead) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const short wanted = result.status == Transport::Status::WantWrite ? POLLOUT : POLLIN;
      pollfd ready{transport_.fd(), wanted, 0};
      // A poll error, a timeout, or a wake without the wanted event all fall through to failure.
      if (left > 0 && ::poll(&ready, 1, static_cast<int>(left)) > 0 &&
          (ready.revents & wanted) != 0) {
        continue;
      }
    }
    failed_ = true;
    // Unsent bytes are dropped, since nothing more can be sent on this connection.
    answer_.clear();
    return false;
  }
  answer_.clear();
  return true;
}

} // namespace manager::http
