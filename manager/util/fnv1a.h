#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace manager::util {

// 64-bit FNV-1a: a fast fingerprint for noticing change, not a defence
// against anyone choosing the input.
inline constexpr std::uint64_t kFnv1aSeed = 14695981039346656037ULL;

[[nodiscard]] inline std::uint64_t fnv1a64(std::string_view text,
                                           std::uint64_t seed = kFnv1aSeed) {
  std::uint64_t h = seed;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

// The value as 16 lower-case hex digits.
[[nodiscard]] inline std::string hex64(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xFU];
    value >>= 4U;
  }
  return out;
}

} // namespace manager::util
