#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace manager::security {

// The two primitives the tokens are made of: randomness from the operating
// system and a one-way digest, both written as lower-case hex.
class SecretBytes final {
public:
  // `count` random bytes as 2 × `count` hex digits; throws TokenError when the
  // system has none to give.
  [[nodiscard]] static std::string randomHex(std::size_t count);
  // The SHA-256 digest of `text`, 64 hex digits.
  [[nodiscard]] static std::string sha256Hex(std::string_view text);
};

} // namespace manager::security
