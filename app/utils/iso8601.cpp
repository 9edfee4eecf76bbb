/*
 * Parses an ISO 8601 date with an optional time and UTC offset into a QDateTime, or gives none if
 * the text does not match. A Reader cursor walks the text once. readDate runs first, then readTime
 * after a T, t or space, then readOffset, each consuming what it accepts, and the whole text must
 * be used up. Without an offset the result is in local time; with one it has a fixed offset.
 */
#include "utils/iso8601.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

namespace utils {
namespace {

// A cursor over the text that reads fixed-width digit groups.
class Reader {
public:
  explicit Reader(QStringView text) : text_(text) {}

  [[nodiscard]] bool atEnd() const { return pos_ >= text_.size(); }
  // At the end, peek gives a null character, so take and digitAhead simply fail there.
  [[nodiscard]] QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }
  void skip() { ++pos_; }

  bool take(QChar c) {
    if (peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  [[nodiscard]] bool digitAhead() const {
    const QChar c = peek();
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
  }

  // Exactly `count` ASCII digits as a number, or none.
  std::optional<int> digits(int count) {
    // All or nothing: on too few characters or a non-digit, the position does not move.
    if (pos_ + count > text_.size()) {
      return std::nullopt;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const QChar c = text_[pos_ + i];
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
        return std::nullopt;
      }
      value = value * 10 + (c.unicode() - u'0');
    }
    pos_ += count;
    return value;
  }

private:
  QStringView text_;
  qsizetype pos_ = 0;
};

std::optional<QDate> readDate(Reader& in) {
  const auto year = in.digits(4);
  if (!year) {
    return std::nullopt;
  }
  // Dashes are either both present or both absent. "2024-05-01" and "20240501" pass; "2024-0501"
  // fails at the second dash, and "202405-01" fails reading the day.
  const bool extended = in.take(QLatin1Char('-'));
  const auto month = in.digits(2);
  if (!month || (extended && !in.take(QLatin1Char('-')))) {
    return std::nullopt;
  }
  const auto day = in.digits(2);
  // isValid rejects calendar dates such as month 13 or February 30.
  if (!day || !QDate::isValid(*year, *month, *day)) {
    return std::nullopt;
  }
  return QDate(*year, *month, *day);
}

// HH[[:]MM[[:]SS[(.|,)fraction]]]
std::optional<QTime> readTime(Reader& in) {
  const auto hour = in.digits(2);
  if (!hour) {
    return std::nullopt;
  }
  int minute = 0;
  int second = 0;
  int millis = 0;
  const bool extended = in.take(QLatin1Char(':'));
  if (extended || in.digitAhead()) {
    const auto m = in.digits(2);
    if (!m) {
      return std::nullopt;
    }
    minute = *m;
    // A colon after the hour requires a colon before the seconds. In basic form, seconds follow
    // only if more digits do.
    const bool secondsFollow = extended ? in.take(QLatin1Char(':')) : in.digitAhead();
    if (secondsFollow) {
      const auto s = in.digits(2);
      if (!s) {
        return std::nullopt;
      }
      second = *s;
      if (in.take(QLatin1Char('.')) || in.take(QLatin1Char(','))) {
        if (!in.digitAhead()) {
          return std::nullopt;
        }
        // The first three fractional digits make the milliseconds, and later ones add zero once
        // scale reaches 0. So ".1234" gives 100 + 20 + 3 = 123: truncated, not rounded.
        int scale = 100;
        while (in.digitAhead()) {
          millis += (in.peek().unicode() - u'0') * scale;
          scale /= 10;
          in.skip();
        }
      }
    }
  }
  // Rejects values such as hour 24 and second 60.
  if (!QTime::isValid(*hour, minute, second, millis)) {
    return std::nullopt;
  }
  return QTime(*hour, minute, second, millis);
}

// Seconds ahead of UTC for "Z" or ±HH[[:]MM]; none when the zone is malformed.
std::optional<int> readOffset(Reader& in) {
  if (in.take(QLatin1Char('Z')) || in.take(QLatin1Char('z'))) {
    return 0;
  }
  int sign = 0;
  if (in.take(QLatin1Char('+'))) {
    sign = 1;
  } else if (in.take(QLatin1Char('-'))) {
    sign = -1;
  } else {
    return std::nullopt;
  }
  const auto hours = in.digits(2);
  // Hours are limited to 0–23 and minutes to 0–59. Example: "-05:30" gives -(5 × 3600 + 30 × 60) =
  // -19800.
  if (!hours || *hours > 23) {
    return std::nullopt;
  }
  int minutes = 0;
  if (in.take(QLatin1Char(':')) || in.digitAhead()) {
    const auto m = in.digits(2);
    if (!m || *m > 59) {
      return std::nullopt;
    }
    minutes = *m;
  }
  return sign * (*hours * 3600 + minutes * 60);
}

} // namespace

std::optional<QDateTime> parseIso8601(QStringView text) {
  Reader in(text);
  const auto date = readDate(in);
  if (!date) {
    return std::nullopt;
  }
  // A date alone stands for midnight.
  QTime time(0, 0);
  std::optional<int> offset;
  if (!in.atEnd()) {
    const QChar separator = in.peek();
    // A date followed by anything other than T, t or space, such as an offset, fails.
    if (separator != QLatin1Char('T') && separator != QLatin1Char('t') &&
        separator != QLatin1Char(' ')) {
      return std::nullopt;
    }
    in.skip();
    const auto readTimeOfDay = readTime(in);
    if (!readTimeOfDay) {
      return std::nullopt;
    }
    time = *readTimeOfDay;
    if (!in.atEnd()) {
      offset = readOffset(in);
      // After a time, only an offset may follow, and nothing may come after it:
      // "2024-05-01T10:00Zx" fails.
      if (!offset || !in.atEnd()) {
        return std::nullopt;
      }
    }
  }
  // A QTimeZone built from a number of seconds is a fixed offset with no daylight rules.
  QDateTime result =
      offset ? QDateTime(*date, time, QTimeZone(*offset)) : QDateTime(*date, time, Qt::LocalTime);
  // Any combination that QDateTime still rejects yields none.
  if (!result.isValid()) {
    return std::nullopt;
  }
  return result;
}

} // namespace utils
