#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace manager::collectors {

// A set of 64-bit fingerprints (hashes) of keys, open addressing, 8 bytes a
// slot. A miss proves a key was never added; a hit only says it may have
// been, to be confirmed against the keys themselves. Holds at most kMaxKeys;
// beyond that it forgets everything and says so, and the caller confirms
// every key again.
class KeyFingerprints final {
public:
  static constexpr std::size_t kMaxKeys = std::size_t{4} << 20;

  // Whether `fingerprint` may have been added.
  [[nodiscard]] bool mayContain(std::uint64_t fingerprint) const;
  // Adds it; false when the set was full and forgot everything instead.
  bool add(std::uint64_t fingerprint);

private:
  void grow();

  std::vector<std::uint64_t> slots_; // 0 is an empty slot
  std::size_t size_ = 0;
};

} // namespace manager::collectors
