#pragma once

#include <chrono>
#include <openssl/types.h>
#include <string>

namespace manager_test {

// A TLS client connection to 127.0.0.1 that trusts one CA, for bytes the
// HTTP client would not send as they are (pipelined requests, "Expect:
// 100-continue"). Every read gives up after a time-out instead of hanging.
class TlsConnection final {
public:
  TlsConnection(int port, const std::string& caFile);
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  // Whether the handshake succeeded and the server's certificate verified.
  [[nodiscard]] bool established() const { return established_; }
  bool send(const std::string& bytes);
  // Reads until `text` has arrived (true), or the connection ends or
  // `limit` passes (false); what came is in received().
  bool readUntil(const std::string& text, std::chrono::milliseconds limit);
  // Reads until the server closes the connection, within `limit`.
  bool readToEnd(std::chrono::milliseconds limit);
  [[nodiscard]] const std::string& received() const { return received_; }

private:
  // One read of what is there; false at the end of the connection.
  bool readSome(std::chrono::milliseconds limit);

  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool established_ = false;
  bool ended_ = false;
  std::string received_;
};

} // namespace manager_test
