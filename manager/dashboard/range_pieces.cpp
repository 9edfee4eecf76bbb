/*
 * Splits an inclusive millisecond range into spans read from hour, day and 32-day block
 * aggregates, plus raw windows at the ends read from tasks and events. A range without both bounds
 * becomes one all-time block span. Otherwise the range is first cut to whole units of the finest
 * size, and the leftover ends go raw. Each coarser level then takes the whole units it can,
 * leaving the finer level only the margins on either side.
 */
#include "manager/dashboard/range_pieces.h"

#include <limits>

namespace manager::dashboard {

namespace {

// Integer division truncates toward zero, so a negative remainder steps the quotient down: -1 with
// a day span floors to -86400000, not 0.
std::int64_t floorTo(std::int64_t ms, std::int64_t span) {
  const std::int64_t q = ms / span;
  return (ms % span < 0 ? q - 1 : q) * span;
}

std::int64_t ceilTo(std::int64_t ms, std::int64_t span) {
  const std::int64_t floor = floorTo(ms, span);
  // E.g. one day plus 5 ms rounds up to two days; an exact multiple stays as it is.
  return floor == ms ? ms : floor + span;
}

} // namespace

RangePieces RangePieces::of(std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                            bool hours) {
  RangePieces pieces;
  if (!from || !to) {
    pieces.allTime = true;
    pieces.aggregated.push_back({kBlockMs, std::nullopt});
    return pieces;
  }
  std::vector<std::int64_t> units{kDayMs, kBlockMs}; // finest first; each divides the next
  if (hours) {
    units.insert(units.begin(), kHourMs);
  }
  const std::int64_t begin = *from;
  // Makes the range half-open; a reversed range gives no pieces at all.
  const std::int64_t end = *to + 1; // exclusive
  if (end <= begin) {
    return pieces;
  }
  std::int64_t first = ceilTo(begin, units.front());
  std::int64_t last = floorTo(end, units.front());
  // No whole finest unit fits inside, so the whole range is read raw.
  if (first >= last) {
    pieces.raw.push_back({begin, end});
    return pieces;
  }
  if (begin < first) {
    pieces.raw.push_back({begin, first});
  }
  if (last < end) {
    pieces.raw.push_back({last, end});
  }
  // E.g. days and blocks, from 12h to just before 70d: raw [12h, 1d), day rows [1d, 32d) and [64d,
  // 70d), and the block row [32d, 64d).
  pieces.aggregatedWindow = Window{first, last};
  // Each level covers what lies outside the next coarser level's whole units.
  for (std::size_t level = 0; level < units.size(); ++level) {
    const std::int64_t unit = units[level];
    if (level + 1 < units.size()) {
      const std::int64_t outerFirst = ceilTo(first, units[level + 1]);
      const std::int64_t outerLast = floorTo(last, units[level + 1]);
      // When the coarser level holds no whole unit, this level takes the rest and the loop stops.
      if (outerFirst < outerLast) {
        if (first < outerFirst) {
          pieces.aggregated.push_back({unit, Window{first, outerFirst}});
        }
        if (outerLast < last) {
          pieces.aggregated.push_back({unit, Window{outerLast, last}});
        }
        first = outerFirst;
        last = outerLast;
        continue;
      }
    }
    pieces.aggregated.push_back({unit, Window{first, last}});
    break;
  }
  return pieces;
}

RangePieces RangePieces::everyEvent(std::optional<std::int64_t> from,
                                    std::optional<std::int64_t> to) {
  RangePieces pieces;
  // Unbounded, the single raw window spans the whole int64 range.
  pieces.allTime = !from || !to;
  const std::int64_t begin = from && to ? *from : std::numeric_limits<std::int64_t>::min();
  const std::int64_t end = from && to ? *to + 1 : std::numeric_limits<std::int64_t>::max();
  if (begin < end) {
    pieces.raw.push_back({begin, end});
  }
  return pieces;
}

} // namespace manager::dashboard
