#pragma once

#include "components/live_kpi_card.h"
#include "models/dashboard.h"
#include "models/dashboard_range.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace components {
class CursorPanel;
class KpiCard;
} // namespace components

namespace components::charts {
class DailyCompletionTrendChart;
class EventTypeChart;
class HourlyActivityChart;
class ModelRetryChart;
class RetryTrendChart;
class TaskDurationHistogram;
class TaskStatusChart;
class TokenUsageChart;
class ToolUsageChart;
} // namespace components::charts

namespace screens::dashboard {

class LocalModelsList;
class ModelTable;
class SourceToolRows;

// The four filter chips, in the order they are shown.
enum class FilterChipKind { range, tool, model, agent };
inline constexpr std::size_t kFilterChips = 4;

// The dashboard with data: the filter chips, the "Overview" and "Cost" cards
// and the "Live Charts" panel. It is built once and then updated in place, so
// a refresh that brings the same numbers repaints nothing, and one that
// brings new numbers lets the cards and charts run to them.
class DashboardContent final : public QWidget {
  Q_OBJECT

public:
  // A chip's arrow: step -1 (left) or +1 (right).
  using CycleAction = std::function<void(FilterChipKind kind, int step)>;

  // The content appears showing `initial` at once; later data runs to its numbers.
  DashboardContent(CycleAction onCycle, const models::AgenticDashboard& initial,
                   models::DashboardRange range, bool refreshing, QWidget* parent = nullptr);

  void setChipLabels(const std::array<QString, kFilterChips>& labels);
  // `refreshing`: the data is being fetched again because someone asked.
  // `runs`: changed numbers run to their new values, as for a refresh seen
  // on screen; otherwise (new filters, back from the loading or error view)
  // the cards and charts show the new data at once.
  void setDashboard(const models::AgenticDashboard& dashboard, models::DashboardRange range,
                    bool refreshing, bool runs = true);
  // The page's clock readings at its last timer tick (or its creation).
  void setClock(const QDateTime& lastRefresh, double minuteFraction, int currentHour);

  [[nodiscard]] QString chipLabel(FilterChipKind kind) const;
  [[nodiscard]] QAbstractButton* chipArrow(FilterChipKind kind, int step) const;
  [[nodiscard]] const std::vector<components::LiveKpiCard*>& overviewCards() const {
    return overview_;
  }
  [[nodiscard]] const std::vector<components::LiveKpiCard*>& costCards() const { return cost_; }
  [[nodiscard]] components::KpiCard* topModelCard() const { return topModel_; }
  [[nodiscard]] QString refreshedText() const;
  [[nodiscard]] components::charts::RetryTrendChart* retryTrendChart() const { return trend_; }
  [[nodiscard]] components::charts::HourlyActivityChart* hourlyChart() const { return hourly_; }
  [[nodiscard]] SourceToolRows* sourceToolRows() const { return toolRows_; }
  [[nodiscard]] ModelTable* modelTable() const { return modelTable_; }
  [[nodiscard]] QScrollArea* modelTableArea() const { return modelArea_; }
  [[nodiscard]] components::CursorPanel* localModelsPanel() const { return localPanel_; }
  [[nodiscard]] LocalModelsList* localModelsList() const { return localList_; }

private:
  class FilterChip; // a filter's value between its two arrows

  [[nodiscard]] QWidget* buildChips();
  [[nodiscard]] static QWidget*
  buildCardPanel(const QString& title, std::vector<components::LiveKpiCard*>& cards,
                 const std::vector<components::LiveKpiCard::Fields>& fields, QWidget* extra);
  [[nodiscard]] QWidget* buildCharts();
  void updateTrendMarker();

  CycleAction onCycle_;
  std::array<FilterChip*, kFilterChips> chips_{};
  std::vector<components::LiveKpiCard*> overview_;
  std::vector<components::LiveKpiCard*> cost_;
  components::KpiCard* topModel_ = nullptr;
  QLabel* refreshed_ = nullptr;
  components::charts::RetryTrendChart* trend_ = nullptr;
  components::charts::ToolUsageChart* toolUsage_ = nullptr;
  components::charts::TaskStatusChart* status_ = nullptr;
  components::charts::EventTypeChart* eventTypes_ = nullptr;
  components::charts::TokenUsageChart* tokens_ = nullptr;
  components::charts::HourlyActivityChart* hourly_ = nullptr;
  components::charts::DailyCompletionTrendChart* daily_ = nullptr;
  components::charts::TaskDurationHistogram* durations_ = nullptr;
  components::charts::ModelRetryChart* retryRates_ = nullptr;
  SourceToolRows* toolRows_ = nullptr;
  ModelTable* modelTable_ = nullptr;
  QScrollArea* modelArea_ = nullptr;
  components::CursorPanel* localPanel_ = nullptr;
  LocalModelsList* localList_ = nullptr;
  std::size_t trendPoints_ = 0;
  double minuteFraction_ = 0;
};

} // namespace screens::dashboard
