/*
 * Table-driven checks of the display formatters: fmtNum's compact counts, fmtUsd's dollar tiers,
 * toFixed's rounding, fmtDelta's signed percent change and fmtTs's timestamp text. Each row pairs
 * an input with the exact expected string, and each assertion streams its input so a failure names
 * its row.
 */
#include "components/format.h"
#include "utils/iso8601.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using components::fmtDelta;
using components::fmtNum;
using components::fmtTs;
using components::fmtUsd;
using components::toFixed;

// The form is picked from the unrounded count, so 999999 stays in the k form as 1000.0k. Negatives
// always take the plain form, and 1250 gives 1.3k because 1.25 is an exact half and rounds away
// from zero.
TEST(FmtNum, BoundariesOfTheThreeForms) {
  const struct {
    std::int64_t n;
    const char* text;
  } cases[] = {
      // 1.95 million is 1.9499... million as a double: the exact value decides.
      {0, "0"},
      {999, "999"},
      {1000, "1.0k"},
      {1500, "1.5k"},
      {1250, "1.3k"},
      {999'999, "1000.0k"},
      {1'000'000, "1.0M"},
      {2'345'678, "2.3M"},
      {-5000, "-5000"},
      {-1'000'000, "-1000000"},
      {1'950'000, "1.9M"},
      {9'223'372'036'854'775'807LL, "9223372036854.8M"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmtNum(c.n), QString::fromLatin1(c.text)) << c.n;
  }
}

// The number of decimals comes from the unrounded value: four below 0.01, three below 1, and two
// otherwise, so 0.9999 prints $1.000. Negative amounts, even -1, take the four-decimal form.
TEST(FmtUsd, DecimalTiersAndSigns) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0, "$0.0000"},           {0.005, "$0.0050"}, {0.00994, "$0.0099"}, {0.01, "$0.010"},
      {0.5, "$0.500"},          {0.9999, "$1.000"}, {1, "$1.00"},         {250.5, "$250.50"},
      {12345.678, "$12345.68"}, {-1, "$-1.0000"},   {-0.5, "$-0.5000"},   {1e9, "$1000000000.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmtUsd(c.v), QString::fromLatin1(c.text)) << c.v;
  }
}

// A negative zero prints without a sign, but -0.00001 keeps its minus after rounding to zeros. NaN
// and infinities print as words.
TEST(ToFixed, RoundsTheExactValueOfTheDouble) {
  const struct {
    double v;
    int decimals;
    const char* text;
  } cases[] = {
      // 0.125 and 2.5 are exact halves: away from zero.
      {0.125, 2, "0.13"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      // 1.005 is stored just below 1.005, so it rounds down.
      {1.005, 2, "1.00"},
      // 0.15 is stored just below 0.15 too.
      {0.15, 1, "0.1"},
      {9.96, 1, "10.0"},
      {-0.0, 2, "0.00"},
      {-0.00001, 4, "-0.0000"},
      {123.0, 0, "123"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
      {-std::numeric_limits<double>::infinity(), 2, "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toFixed(c.v, c.decimals), QString::fromLatin1(c.text)) << c.v << " " << c.decimals;
  }
}

// With previous at zero or below there is no text. A change that rounds to zero shows +0.0% from
// either side, so 99.96 against 100 (-0.04 %) prints +0.0%.
TEST(FmtDelta, RelativeChangeWithSign) {
  const struct {
    double current;
    double previous;
    std::optional<const char*> text;
  } cases[] = {
      {110, 100, "+10.0%"},  {90, 100, "-10.0%"},    {100, 100, "+0.0%"},   {100.04, 100, "+0.0%"},
      {99.96, 100, "+0.0%"}, {100.06, 100, "+0.1%"}, {99.94, 100, "-0.1%"}, {5, 0, std::nullopt},
      {5, -3, std::nullopt}, {0, 100, "-100.0%"},    {0.2, 0.1, "+100.0%"}, {3, 1, "+200.0%"},
  };
  for (const auto& c : cases) {
    const auto delta = fmtDelta(c.current, c.previous);
    if (c.text) {
      ASSERT_TRUE(delta.has_value()) << c.current << " vs " << c.previous;
      EXPECT_EQ(*delta, QString::fromLatin1(*c.text)) << c.current << " vs " << c.previous;
    } else {
      EXPECT_FALSE(delta.has_value()) << c.current << " vs " << c.previous;
    }
  }
}

// Text that does not parse, including 30 February and a bare time, comes back unchanged.
TEST(FmtTs, NoneEmptyAndGarbage) {
  EXPECT_EQ(fmtTs(std::nullopt), QStringLiteral("\u2014"));
  EXPECT_EQ(fmtTs(QString()), QStringLiteral("\u2014"));
  for (const char* garbage : {"not-a-date", "2025-02-30T10:00:00Z", "yesterday", "12:00"}) {
    EXPECT_EQ(fmtTs(QString::fromLatin1(garbage)), QString::fromLatin1(garbage));
  }
}

// The three texts are one instant, 12:00 UTC, written with Z, +02:00 and -0530; the fraction is
// dropped.
TEST(FmtTs, ZonedTimesAreShownInLocalTime) {
  // The expectation is computed from the instant, so the test holds in any zone.
  const struct {
    const char* text;
    qint64 epochSeconds;
  } cases[] = {
      {"2025-03-07T12:00:00Z", 1741348800},
      {"2025-03-07T14:00:00.750+02:00", 1741348800},
      {"2025-03-07T06:30:00-0530", 1741348800},
  };
  for (const auto& c : cases) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(c.epochSeconds).toLocalTime();
    EXPECT_EQ(fmtTs(QString::fromLatin1(c.text)),
              local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        << c.text;
  }
}

// The fraction is cut off, and a bare date gets midnight.
TEST(FmtTs, TextWithoutZoneIsAlreadyLocal) {
  EXPECT_EQ(fmtTs(QStringLiteral("2025-03-07 09:08:07.654")),
            QStringLiteral("2025-03-07 09:08:07"));
  EXPECT_EQ(fmtTs(QStringLiteral("2025-03-07")), QStringLiteral("2025-03-07 00:00:00"));
}

} // namespace
