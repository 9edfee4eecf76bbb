/*
 * Implements the fingerprint set as a linear-probing table whose size is always a power of two, so
 * a fingerprint masked by the size minus one picks its first slot; adds keep the table at most
 * half full, so every probe ends at a match or an empty slot.
 */
#include "manager/collectors/key_fingerprints.h"

namespace manager::collectors {

namespace {

// 0 marks an empty slot, so no fingerprint may be 0.
std::uint64_t nonZero(std::uint64_t fingerprint) {
  return fingerprint == 0 ? 1 : fingerprint;
}

} // namespace

bool KeyFingerprints::mayContain(std::uint64_t fingerprint) const {
  if (slots_.empty()) {
    return false;
  }
  fingerprint = nonZero(fingerprint);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = fingerprint & mask;; i = (i + 1) & mask) {
    if (slots_[i] == fingerprint) {
      return true;
    }
    if (slots_[i] == 0) {
      return false;
    }
  }
}

bool KeyFingerprints::add(std::uint64_t fingerprint) {
  // Past kMaxKeys the table is dropped rather than grown, and this fingerprint is not kept either.
  if (size_ >= kMaxKeys) {
    slots_ = {};
    size_ = 0;
    return false;
  }
  if ((size_ + 1) * 2 > slots_.size()) {
    grow();
  }
  fingerprint = nonZero(fingerprint);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = fingerprint & mask;; i = (i + 1) & mask) {
    if (slots_[i] == fingerprint) {
      return true;
    }
    if (slots_[i] == 0) {
      slots_[i] = fingerprint;
      ++size_;
      return true;
    }
  }
}

void KeyFingerprints::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t fingerprint : old) {
    if (fingerprint == 0) {
      continue;
    }
    std::size_t i = fingerprint & mask;
    while (slots_[i] != 0) {
      i = (i + 1) & mask;
    }
    slots_[i] = fingerprint;
  }
}

} // namespace manager::collectors
