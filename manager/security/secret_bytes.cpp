/*
 * Makes lower-case hex from getrandom bytes for new secrets and from OpenSSL's one-shot EVP_Digest
 * with SHA-256; either failure raises TokenError.
 */
#include "manager/security/secret_bytes.h"

#include "manager/security/admin_token.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <openssl/evp.h>
#include <sys/random.h>
#include <vector>

namespace manager::security {

namespace {

std::string hexOf(const unsigned char* bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // The high nibble comes first, so 0xa5 gives "a5" and the text is always twice count long.
    text.push_back(kHex[bytes[i] >> 4U]);
    text.push_back(kHex[bytes[i] & 0x0fU]);
  }
  return text;
}

} // namespace

std::string SecretBytes::randomHex(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop asks again for
    // the rest.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw TokenError(std::string("cannot read random bytes: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return hexOf(bytes.data(), bytes.size());
}

std::string SecretBytes::sha256Hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw TokenError("cannot compute a SHA-256 digest");
  }
  // length is 32 for SHA-256, giving 64 digits.
  return hexOf(digest.data(), length);
}

} // namespace manager::security
