/*
 * Turns dashboard records into BarChartData. Each describe function keeps the leading records up
 * to its bar limit, builds one BarData per record with stacked segments, a label and tooltip text,
 * and then finish sets the vertical range from the tallest stack. The data is marked empty when
 * the input list was empty. Retry rates set their own range instead, and hourly activity always
 * gives 24 bars. Records keep the order they arrive in; nothing here sorts them.
 */
#include "components/charts/dashboard_chart_data.h"

#include "components/charts/chart_utils.h"
#include "components/format.h"
#include "models/dashboard.h"
#include "theme/colors.h"

#include <algorithm>

namespace components::charts {
namespace {

// Label lengths in characters; countBar treats 0 as keeping the full name.
constexpr int kToolLabelLength = 8;
constexpr int kEventTypeLabelLength = 10;
constexpr int kModelLabelLength = 10;
constexpr int kRetryModelLabelLength = 12;
constexpr int kHourLabelEvery = 3;

// The first `count` records, or all of them when there are fewer; `count` must not be negative, or
// the end would fall before the begin.
template <typename Record>
std::vector<Record> firstOf(const std::vector<Record>& records, int count) {
  return {records.begin(), records.begin() + std::min<std::ptrdiff_t>(count, std::ssize(records))};
}

// The range of the common frame from the bars' totals.
ValueRange rangeOfBars(const std::vector<BarData>& bars) {
  // Segments stack from 0, so each bar's total is its height; stacks {3, 2} and {4} pass 5 to
  // verticalRange.
  double largest = 0;
  for (const BarData& bar : bars) {
    double total = 0;
    for (const BarSegment& segment : bar.segments) {
      total += segment.value;
    }
    largest = std::max(largest, total);
  }
  return verticalRange(largest);
}

// A one-part bar labelled with the text's first characters; the tooltip holds
// the full text and the count.
BarData countBar(const QString& name, std::int64_t count, QRgb color, int labelLength) {
  // Fields in order: segments, label, tooltip. For "ReadFileTool" with count 7 and length 8 the
  // label is "ReadFile" and the tooltip is "ReadFileTool\n7".
  return {{{static_cast<double>(count), color}},
          labelLength > 0 ? cutLabel(name, labelLength) : name,
          name + QLatin1Char('\n') + QString::number(count)};
}

BarChartData finish(std::vector<BarData> bars, bool empty) {
  BarChartData chartData;
  // The range is taken before the bars are moved into the result, while `bars` still holds them.
  chartData.range = rangeOfBars(bars);
  chartData.bars = std::move(bars);
  chartData.empty = empty;
  return chartData;
}

} // namespace

QString cutLabel(const QString& text, int length) {
  return text.size() > length ? text.left(length) : text;
}

BarChartData describeToolUsage(const std::vector<models::ToolStat>& tools) {
  std::vector<BarData> bars;
  for (const models::ToolStat& tool : firstOf(tools, kToolUsageBars)) {
    bars.push_back(countBar(tool.sourceTool, tool.count, theme::chart::kCyan, kToolLabelLength));
  }
  // Emptiness comes from the full input list, not from the kept bars, and the same holds in the
  // other describe functions.
  return finish(std::move(bars), tools.empty());
}

BarChartData describeEventTypes(const std::vector<models::EventTypeStat>& types) {
  std::vector<BarData> bars;
  for (const models::EventTypeStat& type : firstOf(types, kEventTypeBars)) {
    bars.push_back(countBar(type.eventType, type.count, eventTypeColor(type.eventType),
                            kEventTypeLabelLength));
  }
  return finish(std::move(bars), types.empty());
}

BarChartData describeTokenUsage(const std::vector<models::ModelStat>& models) {
  std::vector<BarData> bars;
  for (const models::ModelStat& model : firstOf(models, kTokenUsageBars)) {
    // Input tokens form the lower part of the stack and output tokens sit on top of them.
    bars.push_back({{{static_cast<double>(model.inputTokens), theme::chart::kSkyBlue},
                     {static_cast<double>(model.outputTokens), theme::chart::kCyan}},
                    cutLabel(model.model, kModelLabelLength),
                    model.model + QStringLiteral("\nInput: ") + QString::number(model.inputTokens) +
                        QStringLiteral("\nOutput: ") + QString::number(model.outputTokens)});
  }
  return finish(std::move(bars), models.empty());
}

BarChartData describeDurations(const std::vector<models::DurationBucket>& buckets) {
  std::vector<BarData> bars;
  for (const models::DurationBucket& bucket : buckets) {
    // Every bucket is kept, and a length of 0 gives the full bucket name as the label.
    bars.push_back(countBar(bucket.bucket, bucket.count, theme::chart::kViolet, 0));
  }
  return finish(std::move(bars), buckets.empty());
}

BarChartData describeModelRetryRates(const std::vector<models::ModelRetryStat>& rates) {
  std::vector<BarData> bars;
  double largest = 0;
  for (const models::ModelRetryStat& rate : firstOf(rates, kModelRetryBars)) {
    largest = std::max(largest, rate.retryRate);
    // The bar and its tooltip use the rate clamped to 0..100; for 0.25 the tooltip reads "25.0%".
    const double height = std::clamp(rate.retryRate, 0.0, kRetryBarCeiling);
    bars.push_back(
        {{{height, theme::chart::kAmber}},
         cutLabel(rate.model, kRetryModelLabelLength),
         rate.model + QLatin1Char('\n') + toFixed(height * 100.0, 1) + QLatin1Char('%')});
  }
  BarChartData chartData;
  chartData.bars = std::move(bars);
  // The range follows the largest rate before its bar was clamped.
  const double top = largest * kRetryRangeFactor;
  // A largest rate of 0.25 gives a top of 0.3; a lone 0.05 gives 0.06, raised to the floor of 0.1;
  // when no rate is above 0 the range is 0 to 1.
  chartData.range = {0.0, top > 0.0 ? std::clamp(top, kRetryRangeFloor, kRetryRangeCeiling) : 1.0};
  chartData.empty = rates.empty();
  return chartData;
}

BarChartData describeDailyCompletion(const std::vector<models::DailyCompletion>& days) {
  std::vector<BarData> bars;
  for (const models::DailyCompletion& day : days) {
    // Every bar starts without a label, and only the thinned indices below receive one.
    bars.push_back({{{static_cast<double>(day.completed), theme::chart::kGreen},
                     {static_cast<double>(day.abandoned), theme::chart::kRed}},
                    QString(),
                    day.day + QStringLiteral("\nCompleted: ") + QString::number(day.completed) +
                        QStringLiteral("\nAbandoned: ") + QString::number(day.abandoned)});
  }
  // Bars and days have the same length and order, so each returned index picks both the bar and
  // its day.
  for (const int index : thinnedBarLabels(static_cast<int>(days.size()))) {
    bars[static_cast<std::size_t>(index)].label =
        shortDayLabel(days[static_cast<std::size_t>(index)].day);
  }
  return finish(std::move(bars), days.empty());
}

std::array<std::int64_t, kHoursPerDay>
hourlyCounts(const std::vector<models::HourlyActivity>& hours) {
  // Zero-initialised, so an hour without a record counts 0.
  std::array<std::int64_t, kHoursPerDay> counts{};
  for (const models::HourlyActivity& entry : hours) {
    if (entry.hour >= 0 && entry.hour < kHoursPerDay) {
      counts[static_cast<std::size_t>(entry.hour)] = entry.count;
    }
  }
  return counts;
}

// Always 24 bars, one per hour, with zero height where no count is known; only the empty list
// counts as empty, so records that all lie outside 0..23 still give a non-empty chart of flat
// bars.
BarChartData describeHourlyActivity(const std::vector<models::HourlyActivity>& hours) {
  const auto counts = hourlyCounts(hours);
  std::vector<BarData> bars;
  for (int hour = 0; hour < kHoursPerDay; ++hour) {
    // Zero-padded: hour 7 is named "07h"; only every third hour, 00h, 03h and so on, shows its
    // name below the bar.
    const QString name = QString::asprintf("%02dh", hour);
    const std::int64_t count = counts[static_cast<std::size_t>(hour)];
    bars.push_back({{{static_cast<double>(count), theme::chart::kHourlyBar}},
                    hour % kHourLabelEvery == 0 ? name : QString(),
                    name + QLatin1Char('\n') + QString::number(count) + QStringLiteral(" events")});
  }
  return finish(std::move(bars), hours.empty());
}

} // namespace components::charts
