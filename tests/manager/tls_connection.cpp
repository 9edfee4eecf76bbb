/*
 * Connects over TCP to a loopback port and runs a TLS handshake that verifies the server against
 * one CA file and the name localhost, then lets a test send raw bytes and gather replies in
 * received_. readSome does one bounded read and sets ended_ for good on close or error. readUntil
 * and readToEnd loop over it against a steady-clock deadline. A failed setup step leaves
 * established_ false, and send and readSome then return false.
 */
#include "tls_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace manager_test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kHandshakeLimit{5000};

} // namespace

TlsConnection::TlsConnection(int port, const std::string& caFile)
    : fd_(::socket(AF_INET, SOCK_STREAM, 0)), context_(SSL_CTX_new(TLS_client_method())) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Any failed step returns with ssl_ still null, so established() stays false; the destructor
  // still frees whatever was made.
  if (fd_ < 0 || context_ == nullptr ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      SSL_CTX_load_verify_locations(context_, caFile.c_str(), nullptr) != 1) {
    return;
  }
  // Blocking, with a receive time-out so a server that says nothing fails
  // the test instead of hanging it.
  timeval timeout{static_cast<time_t>(kHandshakeLimit.count() / 1000), 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  ssl_ = SSL_new(context_);
  SSL_set_fd(ssl_, fd_);
  SSL_set_tlsext_host_name(ssl_, "localhost");
  // SNI on the line above only sends the name; set1_host makes verification also require the
  // certificate to name localhost, on top of the chain check.
  SSL_set1_host(ssl_, "localhost");
  // The handshake and the verify result must both pass; clearing the error queue keeps leftover
  // OpenSSL errors out of later calls on this thread.
  established_ = SSL_connect(ssl_) == 1 && SSL_get_verify_result(ssl_) == X509_V_OK;
  ERR_clear_error();
}

TlsConnection::~TlsConnection() {
  SSL_free(ssl_);
  SSL_CTX_free(context_);
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool TlsConnection::send(const std::string& bytes) {
  return established_ && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
                             static_cast<int>(bytes.size());
}

bool TlsConnection::readSome(std::chrono::milliseconds limit) {
  if (!established_ || ended_) {
    return false;
  }
  // Bytes already decrypted inside SSL would not wake poll, so poll runs only when SSL holds
  // nothing.
  if (SSL_pending(ssl_) == 0) {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(limit.count())) <= 0) {
      return true; // nothing yet; the caller's clock decides
    }
  }
  char buffer[16384];
  const int n = SSL_read(ssl_, buffer, sizeof buffer);
  ERR_clear_error();
  // Zero or less covers a clean close, an error and the receive time-out alike; each ends the
  // connection, and later reads return false at once.
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool TlsConnection::readUntil(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (received_.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A read that ends the connection stops the wait at once instead of running out the deadline.
    if (left.count() <= 0 || !readSome(left)) {
      return false;
    }
  }
  return true;
}

bool TlsConnection::readToEnd(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!ended_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return false;
    }
    // The result is ignored: an ended connection leaves the loop through ended_, and a quiet poll
    // just tries again until the deadline.
    readSome(left);
  }
  return true;
}

} // namespace manager_test
