#include "manager/http/tls_context.h"

#include "manager/http/tls_setup_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <string_view>
#include <sys/stat.h>

namespace manager::http {

namespace {

// ALPN names a protocol as a length byte and its letters.
constexpr unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// OpenSSL's reason for the latest failure on this thread, and the queue
// emptied so that it cannot be mistaken for a later one's.
std::string lastReason() {
  unsigned long code = 0;
  unsigned long latest = 0;
  while ((code = ERR_get_error()) != 0) {
    latest = code;
  }
  const char* reason = latest != 0 ? ERR_reason_error_string(latest) : nullptr;
  return reason != nullptr ? reason : "unknown reason";
}

// A file that cannot even be opened says so in the system's words, which
// beat OpenSSL's "system lib".
void requireReadable(const std::string& file, std::string_view what) {
  std::ifstream stream(file);
  if (!stream) {
    throw TlsSetupError(std::string("cannot read the TLS ") + std::string(what) + " " + file +
                        ": " + std::strerror(errno));
  }
}

// Never ask for a pass phrase on the terminal: a service has nobody to type it.
int refusePassphrase(char* /*buffer*/, int /*size*/, int /*rwflag*/, void* /*data*/) {
  return 0;
}

// HTTP/1.1 when the client offers it; otherwise no protocol is agreed and the
// client falls back to HTTP/1.1 anyway (never HTTP/2, which we do not speak).
int selectProtocol(SSL* /*ssl*/, const unsigned char** out, unsigned char* outLength,
                   const unsigned char* offered, unsigned int offeredLength, void* /*arg*/) {
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, outLength, kHttp11, sizeof kHttp11, offered, offeredLength) ==
      OPENSSL_NPN_NEGOTIATED) {
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

// The key in a PEM file, or none (an encrypted key included).
EVP_PKEY* readKey(const std::string& file) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), &BIO_free);
  return bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &refusePassphrase, nullptr) : nullptr;
}

} // namespace

TlsContext::TlsContext(const std::string& certFile, const std::string& keyFile)
    : context_(SSL_CTX_new(TLS_server_method())) {
  ERR_clear_error();
  if (context_ == nullptr) {
    throw TlsSetupError("cannot set up TLS: " + lastReason());
  }
  try {
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_options(context_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                      SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Writes behave as send() does: part of the bytes may go, the rest is
    // offered again later, maybe from a buffer that has moved.
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                   SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_alpn_select_cb(context_, &selectProtocol, nullptr);

    requireReadable(certFile, "certificate");
    if (SSL_CTX_use_certificate_chain_file(context_, certFile.c_str()) != 1) {
      throw TlsSetupError("the TLS certificate " + certFile + " is not a PEM certificate chain (" +
                          lastReason() + ")");
    }
    requireReadable(keyFile, "private key");
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(readKey(keyFile), &EVP_PKEY_free);
    if (!key) {
      throw TlsSetupError("the TLS private key " + keyFile +
                          " is not an unencrypted PEM private key (" + lastReason() + ")");
    }
    if (SSL_CTX_use_PrivateKey(context_, key.get()) != 1 ||
        SSL_CTX_check_private_key(context_) != 1) {
      ERR_clear_error();
      throw TlsSetupError("the TLS private key " + keyFile + " does not match the certificate " +
                          certFile);
    }
  } catch (...) {
    SSL_CTX_free(context_);
    throw;
  }
}

std::optional<std::string> TlsContext::exposedKeyWarning(const std::string& keyFile) {
  struct stat info {};
  if (::stat(keyFile.c_str(), &info) != 0 || (info.st_mode & S_IROTH) == 0) {
    return std::nullopt;
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return "the TLS private key " + keyFile + " is readable by every user of this machine (mode " +
         mode + "): chmod 600 it";
}

TlsContext::~TlsContext() {
  SSL_CTX_free(context_);
}

} // namespace manager::http
