#include "manager/collectors/key_fingerprints.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using manager::collectors::KeyFingerprints;

// The set answers exactly for the fingerprints it holds, through every
// growth; only 0 and 1 share a slot (0 marks an empty one), which a hit
// that is confirmed afterwards tolerates.
TEST(KeyFingerprints, FindsWhatWasAddedThroughEveryGrowth) {
  KeyFingerprints set;
  EXPECT_FALSE(set.mayContain(42));
  constexpr std::uint64_t kCount = 50'000;
  const auto fingerprint = [](std::uint64_t i) { return i * 0x9E3779B97F4A7C15ULL; };
  for (std::uint64_t i = 0; i < kCount; i += 2) {
    ASSERT_TRUE(set.add(fingerprint(i)));
  }
  for (std::uint64_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(set.mayContain(fingerprint(i)), i % 2 == 0) << i;
  }
  EXPECT_TRUE(set.mayContain(1));       // fingerprint(0) is 0, kept as 1
  EXPECT_TRUE(set.add(fingerprint(2))); // adding again changes nothing
  EXPECT_TRUE(set.mayContain(fingerprint(2)));
}

// Full, it forgets everything and says so: the caller then confirms every
// key with the store rather than trusting a miss.
TEST(KeyFingerprints, SaysSoWhenItIsFull) {
  KeyFingerprints set;
  for (std::uint64_t i = 1; i <= KeyFingerprints::kMaxKeys; ++i) {
    ASSERT_TRUE(set.add(i));
  }
  EXPECT_TRUE(set.mayContain(KeyFingerprints::kMaxKeys));
  EXPECT_FALSE(set.add(KeyFingerprints::kMaxKeys + 1));
  EXPECT_FALSE(set.mayContain(1));
}

} // namespace
