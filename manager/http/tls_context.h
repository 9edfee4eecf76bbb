#pragma once

#include <openssl/types.h>
#include <optional>
#include <string>

namespace manager::http {

// The server side of TLS for every connection: a PEM certificate chain (the
// server's certificate first, then its intermediates) and the PEM private key
// that matches it. TLS 1.2 at least; HTTP/1.1 is the only protocol offered.
class TlsContext final {
public:
  // Throws TlsSetupError naming the file that cannot be used.
  TlsContext(const std::string& certFile, const std::string& keyFile);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // A warning when every user of this machine may read the private key
  // (a key readable by its group, as a distribution's ssl-cert group has it,
  // is the administrator's choice); none when it is private or unreadable.
  [[nodiscard]] static std::optional<std::string> exposedKeyWarning(const std::string& keyFile);

  // Shared by the connections' SSL objects; OpenSSL locks it itself.
  [[nodiscard]] SSL_CTX* native() const { return context_; }

private:
  SSL_CTX* context_ = nullptr;
};

} // namespace manager::http
