/*
 * Maps epoch milliseconds to local calendar days and hours through the C library's zone. The
 * static methods ask localtime_r or mktime for each instant. Many instead caches the zone offset
 * per UTC day and the day text per local day, and also keeps the last of each, so a long run of
 * instants in order costs few zone lookups.
 */
#include "manager/util/local_calendar.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace manager::util {

namespace {

// Floors to whole seconds: division truncates toward zero, so -1 ms gives 0 seconds with remainder
// -1, and that is taken back to -1, the last second before the epoch.
std::tm localTm(std::int64_t epochMs) {
  std::int64_t seconds = epochMs / 1000;
  if (epochMs % 1000 < 0) {
    --seconds;
  }
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string dayText(const std::tm& tm) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  return buffer;
}

constexpr std::int64_t kDayMs = 86'400'000;

// Division rounded toward negative infinity for a positive b: floorDiv(-1, kDayMs) is -1, not 0,
// so instants before the epoch fall in the day before.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return a % b < 0 ? q - 1 : q;
}

// The zone's offset from UTC at the instant, in milliseconds.
std::int64_t offsetMs(std::int64_t epochMs) {
  // tm_gmtoff is in seconds east of UTC, so adding it to an instant gives the local wall-clock
  // milliseconds.
  return static_cast<std::int64_t>(localTm(epochMs).tm_gmtoff) * 1000;
}

// "YYYY-MM-DD" of a day counted from 1970-01-01 (the civil calendar).
std::string civilDay(std::int64_t days) {
  // The same day-to-date arithmetic as civilFromDays in timestamps.cpp, but on signed values with
  // floorDiv, so days before the epoch come out right as well.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d));
  return buffer;
}

} // namespace

std::int64_t LocalCalendar::Many::localMs(std::int64_t epochMs) {
  const std::int64_t utcDay = floorDiv(epochMs, kDayMs);
  // The maps are consulted only when the UTC day changes; further instants of the same day reuse
  // lastOffset_.
  if (utcDay != lastUtcDay_) {
    auto it = dayOffsets_.find(utcDay);
    if (it == dayOffsets_.end()) {
      // The offset at the start of this day and of the next: equal, the day
      // has no change (zones change once in a day at most); else every
      // instant of it is looked up (also for a change exactly at midnight).
      const std::int64_t atStart = startOffset(utcDay);
      const std::int64_t atNext = startOffset(utcDay + 1);
      it = dayOffsets_
               .emplace(utcDay, atStart == atNext ? std::optional(atStart) : std::nullopt)
               .first;
    }
    lastUtcDay_ = utcDay;
    lastOffset_ = it->second;
  }
  // An empty lastOffset_ marks a day in which the zone changes, so this instant asks for its own
  // offset.
  return epochMs + (lastOffset_ ? *lastOffset_ : offsetMs(epochMs));
}

std::int64_t LocalCalendar::Many::startOffset(std::int64_t utcDay) {
  auto it = startOffsets_.find(utcDay);
  if (it == startOffsets_.end()) {
    // Each UTC midnight is looked up once and then shared, because it is both the end of one day
    // and the start of the next.
    it = startOffsets_.emplace(utcDay, offsetMs(utcDay * kDayMs)).first;
  }
  return it->second;
}

std::vector<std::string> LocalCalendar::Many::daysBetween(std::int64_t firstMs,
                                                         std::int64_t lastMs,
                                                         std::size_t maxDays) {
  std::vector<std::string> days;
  if (firstMs > lastMs || maxDays == 0) {
    return days;
  }
  // Both ends become local day numbers, and first is raised so that at most maxDays end at last:
  // with last 100 and maxDays 3, first is at least 98, which gives days 98, 99 and 100.
  const std::int64_t last = floorDiv(localMs(lastMs), kDayMs);
  const std::int64_t first =
      std::max(floorDiv(localMs(firstMs), kDayMs), last - static_cast<std::int64_t>(maxDays) + 1);
  for (std::int64_t d = first; d <= last; ++d) {
    days.push_back(civilDay(d));
  }
  return days;
}

std::string LocalCalendar::Many::day(std::int64_t epochMs) {
  const std::int64_t localDay = floorDiv(localMs(epochMs), kDayMs);
  if (localDay != lastLocalDay_) {
    auto it = names_.find(localDay);
    if (it == names_.end()) {
      it = names_.emplace(localDay, civilDay(localDay)).first;
    }
    lastLocalDay_ = localDay;
    // std::map never moves its nodes on insert, so this pointer into names_ stays valid as more
    // days are added.
    lastName_ = &it->second;
  }
  return *lastName_;
}

int LocalCalendar::Many::hour(std::int64_t epochMs) {
  const std::int64_t local = localMs(epochMs);
  // Milliseconds since local midnight, divided by an hour: 5,400,000 past midnight gives hour 1,
  // and floorDiv keeps the result in 0..23 before the epoch too.
  return static_cast<int>((local - floorDiv(local, kDayMs) * kDayMs) / 3'600'000);
}

std::string LocalCalendar::day(std::int64_t epochMs) {
  return dayText(localTm(epochMs));
}

int LocalCalendar::hour(std::int64_t epochMs) {
  return localTm(epochMs).tm_hour;
}

std::vector<std::string> LocalCalendar::daysBetween(std::int64_t firstMs, std::int64_t lastMs,
                                                    std::size_t maxDays) {
  std::vector<std::string> days;
  if (firstMs > lastMs || maxDays == 0) {
    return days;
  }
  const std::string lastDay = day(lastMs);
  std::tm cursor = localTm(firstMs);
  // Walk by calendar day at local noon, so that daylight-saving changes never
  // skip or repeat a day.
  cursor.tm_hour = 12;
  cursor.tm_min = 0;
  cursor.tm_sec = 0;
  cursor.tm_isdst = -1;
  for (;;) {
    std::tm normalised = cursor;
    // mktime rolls a tm_mday past the month's end into the next month, and with tm_isdst at -1 it
    // picks the zone's own daylight-saving state.
    std::mktime(&normalised);
    std::string text = dayText(normalised);
    // The texts are fixed-width YYYY-MM-DD, so for four-digit years comparing them as strings
    // orders them as days.
    const bool isLast = text >= lastDay;
    days.push_back(std::move(text));
    if (isLast) {
      break;
    }
    cursor = normalised;
    cursor.tm_mday += 1;
    cursor.tm_isdst = -1;
  }
  // Every day from first to last is built before the oldest are dropped, so a wide range costs its
  // full length.
  if (days.size() > maxDays) {
    days.erase(days.begin(), days.end() - static_cast<std::ptrdiff_t>(maxDays));
  }
  return days;
}

} // namespace manager::util
