#include "components/format.h"

#include "utils/iso8601.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace components {
namespace {

// Enough digits after the point to write any double exactly: the smallest
// subnormal has 1074 of them.
constexpr int kExactDigits = 1074;
// 309 digits before the point for the largest double, the point, the digits
// after it and the terminating zero.
constexpr std::size_t kExactBuffer = 309 + 1 + kExactDigits + 1;

// Adds one unit in the last place of a string of ASCII digits (a '.' is skipped);
// returns whether a carry ran out of the front.
bool incrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it == '.') {
      continue;
    }
    if (*it == '9') {
      *it = '0';
      continue;
    }
    ++*it;
    return false;
  }
  return true;
}

} // namespace

QString toFixed(double value, int decimals) {
  if (std::isnan(value)) {
    return QStringLiteral("NaN");
  }
  if (std::isinf(value)) {
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  }
  decimals = std::clamp(decimals, 0, kExactDigits - 1);
  const bool negative = std::signbit(value) && value != 0.0;
  const double magnitude = std::fabs(value);

  // The exact decimal expansion of the double, then rounded by hand, so that
  // halves go away from zero whatever the C library's rounding mode.
  std::array<char, kExactBuffer> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.*f", kExactDigits, magnitude);
  const std::string exact(buffer.data());

  const std::size_t point = exact.find('.');
  std::string kept = exact.substr(0, decimals == 0 ? point : point + 1 + decimals);
  if (exact[point + 1 + decimals] >= '5' && incrementDigits(kept)) {
    kept.insert(kept.begin(), '1');
  }
  return QString::fromLatin1(negative ? "-" : "") + QString::fromStdString(kept);
}

QString fmtNum(std::int64_t n) {
  if (n >= 1'000'000) {
    return toFixed(static_cast<double>(n) / 1'000'000.0, 1) + QLatin1Char('M');
  }
  if (n >= 1'000) {
    return toFixed(static_cast<double>(n) / 1'000.0, 1) + QLatin1Char('k');
  }
  return QString::number(n);
}

QString fmtUsd(double v) {
  const int decimals = v >= 1.0 ? 2 : v >= 0.01 ? 3 : 4;
  return QLatin1Char('$') + toFixed(v, decimals);
}

std::optional<QString> fmtDelta(double current, double previous) {
  if (!(previous > 0.0)) {
    return std::nullopt;
  }
  const double change = (current - previous) / previous * 100.0;
  if (std::fabs(change) < 0.05) {
    return QStringLiteral("+0.0%");
  }
  return (change >= 0.0 ? QStringLiteral("+") : QString()) + toFixed(change, 1) + QLatin1Char('%');
}

QString fmtTs(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) {
    return QStringLiteral("\u2014");
  }
  const auto parsed = utils::parseIso8601(*text);
  if (!parsed) {
    return *text;
  }
  const QDateTime local = parsed->toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                           t.minute(), t.second());
}

} // namespace components
