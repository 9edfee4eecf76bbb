/*
 * Converts between epoch milliseconds and RFC 3339 style text in the proleptic Gregorian calendar,
 * without using the C library's zone. parse reads a strict date, time, optional fraction and
 * required Z or numeric offset, checks each field's range and turns the date into a day count with
 * daysFromCivil. format goes the other way through civilFromDays and always writes UTC with three
 * fraction digits and a Z.
 */
#include "manager/util/timestamps.h"

#include <chrono>
#include <cstdio>

namespace manager::util {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, so that the leap day falls last in
  // the shifted year.
  y -= m <= 2 ? 1 : 0;
  // Rounds the era toward negative infinity for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February, counted in the shifted year that began the calendar year before, are
  // moved back into the following calendar year.
  y += m <= 2 ? 1 : 0;
}

bool isLeap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Only called with m in 1..12, because parse checks the month first and its || stops before this
  // call on a bad month.
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` digits at `pos`.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, unsigned& out) {
  // On failure pos stays where it was, though out may hold a partial value.
  if (pos + count > text.size()) {
    return false;
  }
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') {
      return false;
    }
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  pos += count;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

} // namespace

std::optional<std::int64_t> Timestamps::parse(std::string_view text) {
  std::size_t pos = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') ||
      !readDigits(text, pos, 2, month) || !expect(text, pos, '-') ||
      !readDigits(text, pos, 2, day)) {
    return std::nullopt;
  }
  // Date and time are separated by T, t or a space; a date alone is refused.
  if (!expect(text, pos, 'T') && !expect(text, pos, 't') && !expect(text, pos, ' ')) {
    return std::nullopt;
  }
  if (!readDigits(text, pos, 2, hour) || !expect(text, pos, ':') ||
      !readDigits(text, pos, 2, minute) || !expect(text, pos, ':') ||
      !readDigits(text, pos, 2, second)) {
    return std::nullopt;
  }
  // A second of 60 is refused, so a leap second does not parse.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::int64_t millis = 0;
  // Only the first three fraction digits count, truncated rather than rounded: .5 gives 500 ms and
  // .123999 gives 123; more than nine digits are refused.
  if (expect(text, pos, '.')) {
    std::size_t digits = 0;
    std::int64_t scale = 100;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (digits < 3) {
        millis += (text[pos] - '0') * scale;
        scale /= 10;
      }
      ++digits;
      ++pos;
    }
    if (digits == 0 || digits > 9) {
      return std::nullopt;
    }
  }
  std::int64_t offsetMinutes = 0;
  if (expect(text, pos, 'Z') || expect(text, pos, 'z')) {
    // UTC
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    unsigned oh = 0, om = 0;
    if (!readDigits(text, pos, 2, oh)) {
      return std::nullopt;
    }
    // The colon is optional: +0130 and +01:30 both read as 90 minutes.
    expect(text, pos, ':');
    if (!readDigits(text, pos, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offsetMinutes = sign * static_cast<std::int64_t>(oh * 60 + om);
  } else {
    return std::nullopt;
  }
  // Any trailing text, even a space, refuses the whole value.
  if (pos != text.size()) {
    return std::nullopt;
  }
  const std::int64_t days = daysFromCivil(year, month, day);
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  // The offset is subtracted to reach UTC, so 10:00+01:00 gives the same instant as 09:00Z.
  return (seconds - offsetMinutes * 60) * 1000 + millis;
}

std::string Timestamps::format(std::int64_t epochMs) {
  // Division truncates toward zero, so a negative remainder is moved into the previous day: -1 ms
  // gives day -1 and 86,399,999 ms into it, the last millisecond before midnight.
  std::int64_t days = epochMs / 86400000;
  std::int64_t rest = epochMs % 86400000;
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(days, y, m, d);
  const auto ms = static_cast<unsigned>(rest % 1000);
  const auto secs = static_cast<unsigned>(rest / 1000);
  char buffer[40];
  // %04lld pads years below 1000 to four digits, and writes a negative year with its sign.
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ",
                static_cast<long long>(y), m, d, secs / 3600, secs / 60 % 60, secs % 60, ms);
  return buffer;
}

std::int64_t Timestamps::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

} // namespace manager::util
