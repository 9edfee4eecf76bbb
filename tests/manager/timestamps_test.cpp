/*
 * Checks that Timestamps::parse turns ISO-8601 times with a zone into signed epoch milliseconds
 * and refuses malformed text, and that format writes UTC with three fraction digits that parse
 * reads back to the same count.
 */
#include "manager/util/timestamps.h"

#include <gtest/gtest.h>

namespace {

using manager::util::Timestamps;

TEST(TimestampsTest, ParsesZonedIsoTimes) {
  // One instant is written four ways: with six or three fraction digits, and with +01:00 or -0530
  // offsets. Each must give the same count, so digits past the millisecond change nothing and the
  // offset is taken off to reach UTC; -500 shows a fraction before the epoch counting forward from
  // second -1.
  const std::vector<std::pair<std::string, std::int64_t>> cases{
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00.001Z", 1},
      {"2026-12-13T11:09:10.123456Z", 1'797'160'150'123},
      {"2026-12-13T11:09:10.123Z", 1'797'160'150'123},
      {"2026-12-13T12:09:10.123+01:00", 1'797'160'150'123},
      {"2026-12-13T05:39:10.123-0530", 1'797'160'150'123},
      {"2024-02-29T00:00:00Z", 1'709'164'800'000},
      {"1969-12-31T23:59:59.500Z", -500},
  };
  for (const auto& [text, ms] : cases) {
    EXPECT_EQ(Timestamps::parse(text), ms) << text;
  }
  // Refused cases: no time, no zone, February 29 of a common year, hour 24, an empty fraction, a
  // one-digit month, trailing text, and a one-digit offset hour.
  for (const char* bad : {"", "2026-12-13", "2026-12-13T11:09:10", "2026-02-29T00:00:00Z",
                          "2026-12-13T24:00:00Z", "2026-12-13T11:09:10.Z", "2026-1-13T11:09:10Z",
                          "2026-12-13T11:09:10Zjunk", "2026-12-13T11:09:10+1:00"}) {
    EXPECT_FALSE(Timestamps::parse(bad).has_value()) << bad;
  }
}

TEST(TimestampsTest, FormatsUtcWithMillisecondsAndReadsBack) {
  EXPECT_EQ(Timestamps::format(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(Timestamps::format(-500), "1969-12-31T23:59:59.500Z");
  EXPECT_EQ(Timestamps::format(1'797'160'150'123), "2026-12-13T11:09:10.123Z");
  for (std::int64_t ms : {0LL, 1LL, 951'782'400'000LL, 1'797'160'150'123LL, 4'102'444'799'999LL}) {
    EXPECT_EQ(Timestamps::parse(Timestamps::format(ms)), ms);
  }
}

} // namespace
