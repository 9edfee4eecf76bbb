#include "manager/dashboard/range_pieces.h"

#include <limits>

namespace manager::dashboard {

namespace {

std::int64_t floorTo(std::int64_t ms, std::int64_t span) {
  const std::int64_t q = ms / span;
  return (ms % span < 0 ? q - 1 : q) * span;
}

std::int64_t ceilTo(std::int64_t ms, std::int64_t span) {
  const std::int64_t floor = floorTo(ms, span);
  return floor == ms ? ms : floor + span;
}

} // namespace

RangePieces RangePieces::of(std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                            bool hours) {
  RangePieces pieces;
  if (!from || !to) {
    pieces.allTime = true;
    pieces.aggregated.push_back({kDayMs, std::nullopt});
    return pieces;
  }
  const std::int64_t begin = *from;
  const std::int64_t end = *to + 1; // exclusive
  if (end <= begin) {
    return pieces;
  }
  const std::int64_t unit = hours ? kHourMs : kDayMs;
  const std::int64_t first = ceilTo(begin, unit);
  const std::int64_t last = floorTo(end, unit);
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
  pieces.aggregatedWindow = Window{first, last};
  const std::int64_t firstDay = ceilTo(first, kDayMs);
  const std::int64_t lastDay = floorTo(last, kDayMs);
  if (firstDay >= lastDay) {
    pieces.aggregated.push_back({kHourMs, Window{first, last}});
    return pieces;
  }
  if (first < firstDay) {
    pieces.aggregated.push_back({kHourMs, Window{first, firstDay}});
  }
  pieces.aggregated.push_back({kDayMs, Window{firstDay, lastDay}});
  if (lastDay < last) {
    pieces.aggregated.push_back({kHourMs, Window{lastDay, last}});
  }
  return pieces;
}

RangePieces RangePieces::everyEvent(std::optional<std::int64_t> from,
                                    std::optional<std::int64_t> to) {
  RangePieces pieces;
  pieces.allTime = !from || !to;
  const std::int64_t begin = from && to ? *from : std::numeric_limits<std::int64_t>::min();
  const std::int64_t end = from && to ? *to + 1 : std::numeric_limits<std::int64_t>::max();
  if (begin < end) {
    pieces.raw.push_back({begin, end});
  }
  return pieces;
}

} // namespace manager::dashboard
