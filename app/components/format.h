#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The short display forms of counts, amounts, changes and timestamps that every
// page shares. All of them are total: they never throw.
namespace components {

// `value` written with exactly `decimals` digits after the point, no grouping,
// "-" before a negative value. The digits are those nearest to the exact value
// of the double; an exact half rounds away from zero (so 1.25 gives 1.3).
// Not-a-number and infinities are written "NaN", "Infinity", "-Infinity".
[[nodiscard]] QString toFixed(double value, int decimals);

// 999 -> "999", 1500 -> "1.5k", 2345678 -> "2.3M"; negatives in plain decimal.
[[nodiscard]] QString fmtNum(std::int64_t n);

// "$" and the amount: 2 decimals from 1 up, 3 from 0.01 up, 4 below (zero and
// negatives included). The sign comes after the dollar sign.
[[nodiscard]] QString fmtUsd(double v);

// The relative change in percent with its sign ("+10.0%", "-20.0%", "+0.0%"
// within ±0.05 %), or none when there is nothing to compare against
// (`previous` of 0 or less).
[[nodiscard]] std::optional<QString> fmtDelta(double current, double previous);

// An ISO-8601 timestamp as local "yyyy-MM-dd HH:mm:ss"; "—" for none or empty
// text; text that is not a timestamp comes back unchanged.
[[nodiscard]] QString fmtTs(const std::optional<QString>& text);

} // namespace components
