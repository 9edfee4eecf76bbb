#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace manager::dashboard {

// How a range is read from the store's aggregates: its whole 32-day blocks
// (counted from the epoch) from the block rows, the whole UTC days either
// side from the day rows, the whole hours either side of those from the hour
// rows (where the question has them), and the rest at either end from the
// tasks and events themselves. A question then reads at most a few dozen
// rows per kind of figure and the activity of its first and last hour (or
// day), whatever the length of the history.
struct RangePieces {
  static constexpr std::int64_t kHourMs = 3'600'000;
  static constexpr std::int64_t kDayMs = 86'400'000;
  static constexpr std::int64_t kBlockMs = 32 * kDayMs;

  struct Window {
    std::int64_t from = 0; // inclusive
    std::int64_t to = 0;   // exclusive
    bool operator==(const Window&) const = default;
  };
  struct Span {
    std::int64_t spanMs = 0;
    std::optional<Window> buckets; // none: every bucket (all time)
    bool operator==(const Span&) const = default;
  };

  std::vector<Span> aggregated; // hour and day rows
  std::vector<Window> raw;      // read from the tasks and events
  // The part of the range the aggregates cover, quarter hours included
  // (none: all of it).
  std::optional<Window> aggregatedWindow;
  bool allTime = false;

  // [from, to], both inclusive; all time without bounds. Without hours, the
  // ends of the range up to whole days are read from the tasks and events.
  static RangePieces of(std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                        bool hours);
  // The whole range read from the tasks and events.
  static RangePieces everyEvent(std::optional<std::int64_t> from, std::optional<std::int64_t> to);
};

} // namespace manager::dashboard
