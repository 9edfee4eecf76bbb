/*
 * Drives utils::parseIso8601 with tables. One parameterized suite lists accepted strings with the
 * expected date, time and UTC offset, where no offset means the result must be local time. Another
 * lists rejected strings that must give no value, and a last check makes sure a Z form and an
 * offset form of one instant agree in epoch milliseconds. Test names come from the case index, and
 * PrintTo makes failures show the input text.
 */
#include "utils/iso8601.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

struct Parsed {
  const char* text;
  QDate date;
  QTime time;
  std::optional<int> offsetSeconds; // none: local time
};

// gtest finds this PrintTo by argument lookup and uses it to show a failing case as its input text
// instead of raw bytes.
void PrintTo(const Parsed& c, std::ostream* os) {
  *os << c.text;
}

class Iso8601Accepts : public ::testing::TestWithParam<Parsed> {};

TEST_P(Iso8601Accepts, ReadsDateTimeAndZone) {
  const Parsed c = GetParam();
  const auto parsed = utils::parseIso8601(QString::fromUtf8(c.text));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->date(), c.date);
  EXPECT_EQ(parsed->time(), c.time);
  // An expected offset needs a non-local result; for example -0530 gives -(5*3600 + 30*60) =
  // -19800 seconds.
  if (c.offsetSeconds) {
    EXPECT_NE(parsed->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(parsed->offsetFromUtc(), *c.offsetSeconds);
  } else {
    EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime);
  }
}

// Names are built from the index because gtest test names may only hold letters, digits and
// underscores, which the inputs do not.
INSTANTIATE_TEST_SUITE_P(
    Forms, Iso8601Accepts,
    ::testing::Values(
        Parsed{"2025-03-07", QDate(2025, 3, 7), QTime(0, 0), std::nullopt},
        Parsed{"20250307", QDate(2025, 3, 7), QTime(0, 0), std::nullopt},
        Parsed{"2025-03-07T14:05:09", QDate(2025, 3, 7), QTime(14, 5, 9), std::nullopt},
        Parsed{"2025-03-07 14:05", QDate(2025, 3, 7), QTime(14, 5), std::nullopt},
        Parsed{"2025-03-07t14", QDate(2025, 3, 7), QTime(14, 0), std::nullopt},
        Parsed{"2025-03-07T140509", QDate(2025, 3, 7), QTime(14, 5, 9), std::nullopt},
        Parsed{"2025-03-07T14:05:09Z", QDate(2025, 3, 7), QTime(14, 5, 9), 0},
        Parsed{"2025-03-07T14:05:09.5z", QDate(2025, 3, 7), QTime(14, 5, 9, 500), 0},
        // Fractions beyond the millisecond are cut, not rounded.
        Parsed{"2025-03-07T14:05:09,123999Z", QDate(2025, 3, 7), QTime(14, 5, 9, 123), 0},
        Parsed{"2025-03-07T14:05:09+02:00", QDate(2025, 3, 7), QTime(14, 5, 9), 7200},
        Parsed{"2025-03-07T14:05:09-0530", QDate(2025, 3, 7), QTime(14, 5, 9), -19800},
        Parsed{"2025-03-07T14:05:09+01", QDate(2025, 3, 7), QTime(14, 5, 9), 3600},
        Parsed{"2024-02-29T23:59:59.999+00:00", QDate(2024, 2, 29), QTime(23, 59, 59, 999), 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

class Iso8601Rejects : public ::testing::TestWithParam<const char*> {};

TEST_P(Iso8601Rejects, GivesNone) {
  EXPECT_FALSE(utils::parseIso8601(QString::fromUtf8(GetParam())).has_value()) << GetParam();
}

// Rejected: partial or unpadded dates, impossible dates such as 2025-02-29 in a non-leap year,
// hour 24 or a 60th minute or second, an empty fraction, an unknown zone letter, a one-digit or
// out-of-range offset, text around the value, mixed basic and extended forms, and non-ASCII
// digits.
INSTANTIATE_TEST_SUITE_P(Malformed, Iso8601Rejects,
                         ::testing::Values("", "not-a-date", "2025", "2025-03", "2025-3-7",
                                           "2025-13-01", "2025-02-29", "2025-03-32", "2025-03-07T",
                                           "2025-03-07T24:00:00", "2025-03-07T12:60",
                                           "2025-03-07T12:00:60", "2025-03-07T12:00:00.",
                                           "2025-03-07T12:00:00Q", "2025-03-07T12:00:00+2",
                                           "2025-03-07T12:00:00+25:00",
                                           "2025-03-07T12:00:00Z trailing", "2025-03-07X12:00",
                                           " 2025-03-07", "2025-0307", "２０２５-03-07"),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Iso8601, OffsetAndUtcFormsNameTheSameInstant) {
  const auto utc = utils::parseIso8601(u"2025-03-07T12:00:00Z");
  const auto east = utils::parseIso8601(u"2025-03-07T14:00:00+02:00");
  ASSERT_TRUE(utc && east);
  // 14:00 at +02:00 is 12:00 UTC, so both give the same epoch milliseconds.
  EXPECT_EQ(utc->toMSecsSinceEpoch(), east->toMSecsSinceEpoch());
}

} // namespace
