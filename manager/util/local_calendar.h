#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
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

  // The day and hour of many instants (a year of quarter hours): the zone's
  // offset is looked up once per UTC day, and per instant only on the days
  // it changes.
  class Many final {
  public:
    [[nodiscard]] std::string day(std::int64_t epochMs);
    [[nodiscard]] int hour(std::int64_t epochMs);
    // As LocalCalendar::daysBetween, counting days rather than asking the
    // zone for each one.
    [[nodiscard]] std::vector<std::string> daysBetween(std::int64_t firstMs, std::int64_t lastMs,
                                                       std::size_t maxDays);

  private:
    std::int64_t localMs(std::int64_t epochMs);
    std::int64_t startOffset(std::int64_t utcDay);
    std::map<std::int64_t, std::int64_t> startOffsets_; // UTC day -> offset at its start
    std::map<std::int64_t, std::optional<std::int64_t>> dayOffsets_; // UTC day -> offset ms
    std::map<std::int64_t, std::string> names_;                      // local day -> text
    // Instants usually come in order: the last day looked up, again.
    std::int64_t lastUtcDay_ = INT64_MIN;
    std::optional<std::int64_t> lastOffset_;
    std::int64_t lastLocalDay_ = INT64_MIN;
    const std::string* lastName_ = nullptr;
  };
};

} // namespace manager::util
