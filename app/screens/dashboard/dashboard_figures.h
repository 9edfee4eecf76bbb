#pragma once

#include "components/live_kpi_card.h"
#include "models/dashboard.h"
#include "models/dashboard_range.h"

#include <QString>

#include <cstdint>
#include <vector>

// The figures the dashboard derives from the manager's body: the cards'
// fields, cost ratios, the top model, the local models and the tool bars.
// Pure functions, so every rule has one place and can be checked on its own.
namespace screens::dashboard {

// The range chip's word: "all", "24h", "7d" or "30d".
[[nodiscard]] QString rangeLabel(models::DashboardRange range);
// "vs prev 24h", "vs prev 7d", "vs prev 30d"; empty for all time, which has
// no previous period.
[[nodiscard]] QString comparisonLabel(models::DashboardRange range);

// Spend per task; 0 when there is no task.
[[nodiscard]] double costPerTask(double costUsd, std::int64_t tasks);
// Spend per million tokens, input and output together; 0 without tokens.
[[nodiscard]] double costPerMillionTokens(double costUsd, std::int64_t inputTokens,
                                          std::int64_t outputTokens);

// The "Top model" card's text: the cost and, on the next line, the model that
// cost the most (the earlier one on a tie); "—" when nothing cost anything.
[[nodiscard]] QString topModelText(const std::vector<models::ModelStat>& byModel);

// A model's tokens, input and output together.
[[nodiscard]] std::int64_t totalTokens(const models::ModelStat& model);

// The locally hosted models among all of `byModel`, in its order.
struct LocalModels {
  std::vector<models::ModelStat> models;
  std::int64_t tokens = 0; // over all of them
};
[[nodiscard]] LocalModels localModels(const std::vector<models::ModelStat>& byModel);
// "1 model detected", "2 models detected".
[[nodiscard]] QString detectedText(std::size_t count);

// How full a tool's bar is: its count against the largest count; 0 when the
// largest count is below 1.
[[nodiscard]] double barFraction(std::int64_t count, std::int64_t largest);
[[nodiscard]] std::int64_t largestCount(const std::vector<models::ToolStat>& byTool);

// The ten "Overview" cards and the three live "Cost" cards, in order. With a
// bounded range each card compares against the previous period.
[[nodiscard]] std::vector<components::LiveKpiCard::Fields>
overviewCardFields(const models::AgenticDashboard& dashboard, models::DashboardRange range,
                   bool refreshing);
[[nodiscard]] std::vector<components::LiveKpiCard::Fields>
costCardFields(const models::AgenticDashboard& dashboard, models::DashboardRange range,
               bool refreshing);

} // namespace screens::dashboard
