/*
 * Derives the dashboard's displayed figures from an AgenticDashboard and its ModelStat and
 * ToolStat lists, keeping no widget state. Both card builders make every card through one
 * CardMaker, so a single range decides whether a card keeps its previous value and what comparison
 * label it carries. The ratio helpers guard each division by returning 0 instead. Helpers such as
 * totalTokens, detectedText, largestCount and barFraction are also called by the local models
 * list, the model table and the tool rows, so a change here changes what those widgets show.
 */
#include "screens/dashboard/dashboard_figures.h"

#include "components/charts/chart_utils.h"
#include "components/format.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace screens::dashboard {

using components::LiveKpiCard;
using models::DashboardRange;

namespace {

// Turns a cost per token into a cost per million tokens.
constexpr double kMillion = 1'000'000;

// Takes a 0..1 ratio; 0.25 is passed to toFixed as 25 with one decimal and then gets a '%'
// appended.
QString percentOf(double fraction) {
  return components::toFixed(fraction * 100, 1) + QLatin1Char('%');
}

// Builds cards that all share the range's comparison and the refresh state.
class CardMaker {
public:
  // bounded_ is false only for DashboardRange::all, and the label is worked out once here, so
  // every card from this maker carries the same delta label, which is empty for all time.
  CardMaker(DashboardRange range, bool refreshing)
      : bounded_(range != DashboardRange::all), label_(comparisonLabel(range)),
        refreshing_(refreshing) {}

  [[nodiscard]] LiveKpiCard::Fields make(QString label, double value, double previous,
                                         std::function<QString(double)> formatter = {},
                                         int decimals = 0) const {
    // With an unbounded range the previous value is dropped to nullopt even though callers still
    // pass one, so all-time cards carry no comparison.
    return LiveKpiCard::Fields{
        .label = std::move(label),
        .value = value,
        .previous = bounded_ ? std::optional<double>(previous) : std::nullopt,
        .formatter = std::move(formatter),
        .suffix = {},
        .decimals = decimals,
        .deltaLabel = label_,
        .refreshing = refreshing_,
    };
  }

private:
  bool bounded_;
  QString label_;
  bool refreshing_;
};

} // namespace

QString rangeLabel(DashboardRange range) {
  // All four enumerators return here; the fallback after the switch only runs for a value outside
  // them and gives an empty string.
  switch (range) {
  case DashboardRange::all:
    return QStringLiteral("all");
  case DashboardRange::h24:
    return QStringLiteral("24h");
  case DashboardRange::d7:
    return QStringLiteral("7d");
  case DashboardRange::d30:
    return QStringLiteral("30d");
  }
  return {};
}

QString comparisonLabel(DashboardRange range) {
  // For DashboardRange::d7 this gives "vs prev 7d"; for all it gives an empty string, which
  // matches the nullopt previous value CardMaker sets.
  return range == DashboardRange::all ? QString() : QStringLiteral("vs prev ") + rangeLabel(range);
}

double costPerTask(double costUsd, std::int64_t tasks) {
  // Zero or negative task counts give 0 instead of dividing; for example, $12 over 4 tasks gives
  // 3.
  return tasks < 1 ? 0.0 : costUsd / static_cast<double>(tasks);
}

double costPerMillionTokens(double costUsd, std::int64_t inputTokens, std::int64_t outputTokens) {
  // The counts are summed as doubles, so two large int64 values cannot overflow the sum. For
  // example, $3 for 400,000 input plus 600,000 output tokens gives 3 / 1,000,000 * 1,000,000 = 3
  // per million.
  const auto tokens = static_cast<double>(inputTokens) + static_cast<double>(outputTokens);
  return tokens < 1 ? 0.0 : costUsd / tokens * kMillion;
}

QString topModelText(const std::vector<models::ModelStat>& byModel) {
  const models::ModelStat* top = nullptr;
  for (const auto& model : byModel) {
    // Only a strictly larger cost replaces the current pick, so on a tie the earlier model stays.
    if (top == nullptr || model.estimatedCostUsd > top->estimatedCostUsd) {
      top = &model;
    }
  }
  // The negated > 0 test sends an empty list, a zero or negative top cost and a NaN cost all to
  // the dash.
  if (top == nullptr || !(top->estimatedCostUsd > 0)) {
    return QStringLiteral("\u2014");
  }
  return components::fmtUsd(top->estimatedCostUsd) + QLatin1Char('\n') + top->model;
}

std::int64_t totalTokens(const models::ModelStat& model) {
  return model.inputTokens + model.outputTokens;
}

LocalModels localModels(const std::vector<models::ModelStat>& byModel) {
  LocalModels local;
  // Keeps byModel's order and adds only the kept models' tokens to the total.
  for (const auto& model : byModel) {
    if (components::charts::isLocalModel(model.model)) {
      local.models.push_back(model);
      local.tokens += totalTokens(model);
    }
  }
  return local;
}

QString detectedText(std::size_t count) {
  // Only a count of exactly 1 takes the singular; both 0 and 2 read "models detected".
  return QString::number(count) +
         (count == 1 ? QStringLiteral(" model detected") : QStringLiteral(" models detected"));
}

double barFraction(std::int64_t count, std::int64_t largest) {
  // A largest count below 1 gives 0, so all bars are empty. For example, a count of 3 against a
  // largest of 12 gives 0.25.
  return largest < 1 ? 0.0 : static_cast<double>(count) / static_cast<double>(largest);
}

std::int64_t largestCount(const std::vector<models::ToolStat>& byTool) {
  // Starting from 0 means an empty list, or one with only non-positive counts, yields 0, which
  // barFraction then turns into empty bars.
  std::int64_t largest = 0;
  for (const auto& tool : byTool) {
    largest = std::max(largest, tool.count);
  }
  return largest;
}

std::vector<LiveKpiCard::Fields> overviewCardFields(const models::AgenticDashboard& d,
                                                    DashboardRange range, bool refreshing) {
  const CardMaker card(range, refreshing);
  const auto n = [](std::int64_t v) { return static_cast<double>(v); };
  // The vector's order is the order in which the cards are shown. Integer counts go through n to
  // become doubles for the card values.
  return {
      card.make(QStringLiteral("Tasks"), n(d.taskCount), n(d.prevTaskCount)),
      card.make(QStringLiteral("Retries"), n(d.totalRetries), n(d.prevTotalRetries)),
      card.make(QStringLiteral("Retry rate"), d.retryRate, d.prevRetryRate, percentOf),
      card.make(QStringLiteral("Avg retries"), d.avgRetries, d.prevAvgRetries, {}, 2),
      card.make(QStringLiteral("Active"), n(d.activeCount), n(d.prevActiveCount)),
      card.make(QStringLiteral("Completed"), n(d.completedCount), n(d.prevCompletedCount)),
      card.make(QStringLiteral("Abandoned"), n(d.abandonedCount), n(d.prevAbandonedCount)),
      card.make(QStringLiteral("Tokens in"), n(d.inputTokens), n(d.prevInputTokens)),
      card.make(QStringLiteral("Tokens out"), n(d.outputTokens), n(d.prevOutputTokens)),
      card.make(QStringLiteral("Agents"), n(d.agentCount), n(d.prevAgentCount)),
  };
}

std::vector<LiveKpiCard::Fields> costCardFields(const models::AgenticDashboard& d,
                                                DashboardRange range, bool refreshing) {
  const CardMaker card(range, refreshing);
  const auto usd = [](double v) { return components::fmtUsd(v); };
  // The per-task and per-million cards compare ratios computed the same way for both periods. A
  // previous period with no tasks or no tokens therefore compares against 0.
  return {
      card.make(QStringLiteral("Est. spend"), d.estimatedCostUsd, d.prevEstimatedCostUsd, usd),
      card.make(QStringLiteral("Cost / task"), costPerTask(d.estimatedCostUsd, d.taskCount),
                costPerTask(d.prevEstimatedCostUsd, d.prevTaskCount), usd),
      card.make(QStringLiteral("Cost / 1M tok"),
                costPerMillionTokens(d.estimatedCostUsd, d.inputTokens, d.outputTokens),
                costPerMillionTokens(d.prevEstimatedCostUsd, d.prevInputTokens, d.prevOutputTokens),
                usd),
  };
}

} // namespace screens::dashboard
