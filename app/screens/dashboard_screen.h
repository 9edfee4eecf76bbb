#pragma once

#include "models/dashboard.h"
#include "models/dashboard_filters.h"
#include "screens/dashboard/dashboard_content.h"
#include "screens/query_views.h"
#include "state/subscription.h"

#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <vector>

class QScrollArea;
class QStackedLayout;
class QTimer;

namespace components {
class LoadingError;
}

namespace state {
class Container;
}

namespace screens {

// The agentic dashboard: filter chips, the headline and cost cards with their
// change against the previous period, and the live charts, for the current
// filters. It refreshes itself every 15 seconds while it is shown.
//
// The filters and the data live in the state graph; the page keeps only its
// refresh timer and three clock readings. While a refresh someone asked for
// runs (the timer, the retry button, the shell's refresh) the page keeps its
// content and the cards' dots turn green; a reload because readiness or the
// connection changed keeps the content without that signal.
class DashboardScreen final : public QWidget {
  Q_OBJECT

public:
  static constexpr std::chrono::milliseconds kRefreshInterval{15'000};
  // The local date and time now; tests drive their own.
  using Clock = std::function<QDateTime()>;

  explicit DashboardScreen(state::Container& scope, Clock clock = {}, QWidget* parent = nullptr);

  // What fills the page: the loading view, the error view or the content.
  [[nodiscard]] QWidget* currentView() const { return views_.current(); }
  [[nodiscard]] QWidget* loadingView() const { return views_.loadingView(); }
  // Null unless the error view is shown.
  [[nodiscard]] components::LoadingError* errorView() const { return views_.errorView(); }
  // Null until the content was first shown; kept from then on (the loading
  // and error views stand in for it while they are shown).
  [[nodiscard]] dashboard::DashboardContent* content() const { return content_; }
  [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
  [[nodiscard]] QTimer* refreshTimer() const { return timer_; }

  [[nodiscard]] const QDateTime& lastRefresh() const { return lastRefresh_; }
  [[nodiscard]] double minuteFraction() const { return minuteFraction_; }
  [[nodiscard]] int currentHour() const { return currentHour_; }

private:
  void startTimer();
  void tick();
  void followFilters();
  void render();
  void showContent(const models::AgenticDashboard& dashboard, bool refreshing);
  void retry();
  void cycle(dashboard::FilterChipKind kind, int step);

  [[nodiscard]] static models::DashboardFilters cycleRange(const models::DashboardFilters& filters,
                                                           int step);
  [[nodiscard]] static models::DashboardFilters cycleTool(const models::DashboardFilters& filters,
                                                          const QStringList& tools, int step);
  [[nodiscard]] static models::DashboardFilters cycleModel(const models::DashboardFilters& filters,
                                                           const QStringList& models, int step);
  [[nodiscard]] static models::DashboardFilters
  cycleAgent(const models::DashboardFilters& filters, const std::vector<models::AgentRef>& agents,
             int step);
  [[nodiscard]] static int toolIndex(const models::DashboardFilters& filters,
                                     const QStringList& tools);
  [[nodiscard]] static int modelIndex(const models::DashboardFilters& filters,
                                      const QStringList& models);
  [[nodiscard]] static int agentIndex(const models::DashboardFilters& filters,
                                      const std::vector<models::AgentRef>& agents);
  [[nodiscard]] static std::array<QString, dashboard::kFilterChips>
  chipLabels(const models::DashboardFilters& filters, const models::AgenticDashboard& dashboard);

  state::Container& scope_;
  Clock clock_;
  QTimer* timer_ = nullptr;
  QDateTime lastRefresh_;
  double minuteFraction_ = 0;
  int currentHour_ = 0;

  models::DashboardFilters filters_;
  state::Subscription filtersCell_;
  state::Subscription dashboard_;

  QueryViews views_;
  QScrollArea* scroll_ = nullptr;
  dashboard::DashboardContent* content_ = nullptr;
};

} // namespace screens
