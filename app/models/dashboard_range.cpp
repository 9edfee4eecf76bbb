/*
 * Maps each range to its display name and to the length subtracted from now for the query's lower
 * bound.
 */
#include "models/dashboard_range.h"

namespace models {

QString toString(DashboardRange range) {
  switch (range) {
  case DashboardRange::all:
    return QStringLiteral("DashboardRange.all");
  case DashboardRange::h24:
    return QStringLiteral("DashboardRange.h24");
  case DashboardRange::d7:
    return QStringLiteral("DashboardRange.d7");
  case DashboardRange::d30:
    return QStringLiteral("DashboardRange.d30");
  }
  // Reached only by a value outside the enumerators, which gets an empty name.
  return {};
}

std::optional<std::chrono::seconds> rangeLength(DashboardRange range) {
  switch (range) {
  case DashboardRange::all:
    return std::nullopt;
  case DashboardRange::h24:
    // 24 × 3600 seconds; below, 7 and 30 such days.
    return std::chrono::seconds(86'400);
  case DashboardRange::d7:
    return std::chrono::seconds(604'800);
  case DashboardRange::d30:
    return std::chrono::seconds(2'592'000);
  }
  return std::nullopt;
}

} // namespace models
