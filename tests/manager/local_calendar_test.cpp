#include "manager/util/local_calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>

namespace {

using manager::util::LocalCalendar;

// Zones with daylight saving, with half and three-quarter hour offsets, and
// one whose daylight saving moves the clock by half an hour.
TEST(LocalCalendarTest, ManyInstantsGetTheDayAndHourOfEachOne) {
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  constexpr std::int64_t kQuarter = 15 * 60'000;
  // 2026-01-01T00:00:00Z, then every quarter hour of 400 days, a minute in.
  constexpr std::int64_t kStart = 1'767'225'600'000;
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "America/St_Johns",
                           "Asia/Kolkata", "Asia/Kathmandu", "Australia/Lord_Howe"}) {
    setenv("TZ", zone, 1);
    tzset();
    LocalCalendar::Many many;
    int mismatches = 0;
    for (std::int64_t ms = kStart + 60'000; ms < kStart + 400 * 96 * kQuarter; ms += kQuarter) {
      if (many.day(ms) != LocalCalendar::day(ms) || many.hour(ms) != LocalCalendar::hour(ms)) {
        ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << zone;
    // Day lists across both daylight-saving changes, short and cut to a maximum.
    for (const auto& [from, to, max] :
         {std::tuple{kStart + 60'000, kStart + 400 * 96 * kQuarter, std::size_t{366}},
          std::tuple{kStart + 80 * 96 * kQuarter, kStart + 95 * 96 * kQuarter, std::size_t{400}},
          std::tuple{kStart + 5 * kQuarter, kStart + 7 * kQuarter, std::size_t{10}}}) {
      EXPECT_EQ(LocalCalendar::Many().daysBetween(from, to, max),
                LocalCalendar::daysBetween(from, to, max))
          << zone;
    }
  }
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

} // namespace
