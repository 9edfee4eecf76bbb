#pragma once

#include "components/charts/bar_chart.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace models {
struct DailyCompletion;
struct DurationBucket;
struct EventTypeStat;
struct HourlyActivity;
struct ModelRetryStat;
struct ModelStat;
struct ToolStat;
} // namespace models

// What each dashboard bar chart shows, computed from the dashboard's records:
// which entries are kept, bar heights and colours, the texts under the bars,
// the tooltips and the vertical range. Pure functions; the widgets draw them.
namespace components::charts {

inline constexpr int kToolUsageBars = 6;
inline constexpr int kEventTypeBars = 8;
inline constexpr int kTokenUsageBars = 6;
inline constexpr int kModelRetryBars = 8;
inline constexpr int kHoursPerDay = 24;
inline constexpr double kRetryRangeFactor = 1.2;
inline constexpr double kRetryRangeFloor = 0.1;
inline constexpr double kRetryRangeCeiling = 999;
inline constexpr double kRetryBarCeiling = 100;

// The first `length` characters when the text is longer, without an ellipsis.
[[nodiscard]] QString cutLabel(const QString& text, int length);

[[nodiscard]] BarChartData describeToolUsage(const std::vector<models::ToolStat>& tools);
[[nodiscard]] BarChartData describeEventTypes(const std::vector<models::EventTypeStat>& types);
[[nodiscard]] BarChartData describeTokenUsage(const std::vector<models::ModelStat>& models);
[[nodiscard]] BarChartData describeDurations(const std::vector<models::DurationBucket>& buckets);
[[nodiscard]] BarChartData
describeModelRetryRates(const std::vector<models::ModelRetryStat>& rates);
[[nodiscard]] BarChartData
describeDailyCompletion(const std::vector<models::DailyCompletion>& days);
[[nodiscard]] BarChartData describeHourlyActivity(const std::vector<models::HourlyActivity>& hours);

// One count per hour of the day: each record sets its hour's slot, a later
// record for the same hour replacing an earlier one; hours outside 0..23 are
// ignored.
[[nodiscard]] std::array<std::int64_t, kHoursPerDay>
hourlyCounts(const std::vector<models::HourlyActivity>& hours);

} // namespace components::charts
