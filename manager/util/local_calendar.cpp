#include "manager/util/local_calendar.h"

#include <cstdio>
#include <ctime>

namespace manager::util {

namespace {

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

} // namespace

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
    std::mktime(&normalised);
    std::string text = dayText(normalised);
    const bool isLast = text >= lastDay;
    days.push_back(std::move(text));
    if (isLast) {
      break;
    }
    cursor = normalised;
    cursor.tm_mday += 1;
    cursor.tm_isdst = -1;
  }
  if (days.size() > maxDays) {
    days.erase(days.begin(), days.end() - static_cast<std::ptrdiff_t>(maxDays));
  }
  return days;
}

} // namespace manager::util
