#include "raw_connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace manager_test {

namespace {
using Clock = std::chrono::steady_clock;
}

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close();
  }
}

RawConnection::~RawConnection() {
  close();
}

bool RawConnection::send(const std::string& bytes) {
  return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(bytes.size());
}

bool RawConnection::readSome(std::chrono::milliseconds limit) {
  pollfd readable{fd_, POLLIN, 0};
  if (fd_ < 0 || ::poll(&readable, 1, static_cast<int>(limit.count())) <= 0) {
    return fd_ >= 0;
  }
  char buffer[4096];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> RawConnection::readAnswer(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // Interim answers (100 Continue) are answers too.
    if (const auto headEnd = received_.find("\r\n\r\n"); headEnd != std::string::npos) {
      std::size_t length = 0;
      const std::string head = received_.substr(0, headEnd);
      if (const auto at = head.find("Content-Length: "); at != std::string::npos) {
        length = std::stoul(head.substr(at + 16));
      }
      if (received_.size() >= headEnd + 4 + length) {
        std::string answer = received_.substr(0, headEnd + 4 + length);
        received_.erase(0, answer.size());
        return answer;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!readSome(std::max(left, std::chrono::milliseconds(1)))) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool RawConnection::closedWithin(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!readSome(std::max(left, std::chrono::milliseconds(1)))) {
      return true;
    }
  }
  return false;
}

void RawConnection::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) {
    return -1;
  }
  return std::stoi(answer.substr(9, 3));
}

} // namespace manager_test
