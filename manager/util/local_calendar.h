#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace manager::util {

// Day and hour buckets in the process's local time zone (the TZ environment
// variable, else the system zone), so that a "day" on the dashboard is the
// user's calendar day.
class LocalCalendar final {
public:
  // "YYYY-MM-DD" of the local day holding the instant.
  [[nodiscard]] static std::string day(std::int64_t epochMs);
  // 0..23, the local hour of the instant.
  [[nodiscard]] static int hour(std::int64_t epochMs);
  // Every local day from the day of `firstMs` to the day of `lastMs`, in order,
  // at most `maxDays` (the last ones are kept). Empty when first > last.
  [[nodiscard]] static std::vector<std::string>
  daysBetween(std::int64_t firstMs, std::int64_t lastMs, std::size_t maxDays);
};

} // namespace manager::util
