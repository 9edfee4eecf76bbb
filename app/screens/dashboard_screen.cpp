/*
 * Drives the dashboard page from the state container: it listens to the filters cell, and each
 * time the filters change it listens to the dashboard query for those filters and lets views_ show
 * the loading view, the error view or the content. A timer calls tick every kRefreshInterval; tick
 * records three clock readings, passes them to the content and invalidates the current query so it
 * is fetched again. Chip presses come back through cycle, which builds new filters from the lists
 * in the current data and writes them to the filters cell. That write reaches followFilters
 * through the listener, closing the loop. The content widget is built on the first data and reused
 * after that.
 */
#include "screens/dashboard_screen.h"

#include "components/scroll_area.h"
#include "providers/app_providers.h"
#include "screens/dashboard/dashboard_figures.h"
#include "state/container.h"

#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace screens {

using dashboard::DashboardContent;
using dashboard::FilterChipKind;
using models::DashboardFilters;

namespace {

// Used to turn epoch milliseconds into the fraction of the current minute that has passed.
constexpr std::int64_t kMsPerMinute = 60'000;

// The position of a chip that stops at both ends: 0 is "(any)", i is the
// list's entry i - 1.
int stepWithin(int position, int step, int length) {
  // Clamps rather than wraps, so valid positions run from 0 to length; with three tools, position
  // 3 plus 1 stays 3 and position 0 minus 1 stays 0.
  return std::clamp(position + step, 0, length);
}

} // namespace

// An empty clock falls back to the system's local time; views_ gets retry as the handler for its
// retry action.
DashboardScreen::DashboardScreen(state::Container& scope, Clock clock, QWidget* parent)
    : QWidget(parent), scope_(scope),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      timer_(new QTimer(this)), views_(this, [this] { retry(); }) {
  setObjectName(QStringLiteral("DashboardScreen"));
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  startTimer();

  // The listener only fires on later changes, so followFilters is also called directly to follow
  // the filters as they are now.
  filtersCell_ = scope_.listen(providers::dashboardFiltersProvider, [this] { followFilters(); });
  followFilters();
}

// Sets the readings before the first timeout, so content built before any tick already has a time
// and hour; the minute fraction starts at 0 rather than being computed.
void DashboardScreen::startTimer() {
  minuteFraction_ = 0;
  lastRefresh_ = clock_();
  currentHour_ = lastRefresh_.time().hour();
  timer_->stop();
  timer_->start(kRefreshInterval);
}

void DashboardScreen::tick() {
  lastRefresh_ = clock_();
  currentHour_ = lastRefresh_.time().hour();
  // Example: an epoch time ending 90 000 ms into its hour gives 90000 % 60000 = 30000, and 30000 /
  // 60000 = 0.5.
  minuteFraction_ = static_cast<double>(lastRefresh_.toMSecsSinceEpoch() % kMsPerMinute) /
                    static_cast<double>(kMsPerMinute);
  // content_ stays null until the first data arrives, so early ticks only update the readings.
  if (content_ != nullptr) {
    content_->setClock(lastRefresh_, minuteFraction_, currentHour_);
  }
  // The filters as they are now, without following them from here.
  const DashboardFilters filters = scope_.read(providers::dashboardFiltersProvider);
  // Only the query for the current filters is invalidated; its new value comes back through the
  // dashboard_ listener into render.
  scope_.invalidate(providers::dashboardProvider(filters));
}

void DashboardScreen::followFilters() {
  // filters_ is kept so that render reads the same query key that dashboard_ listens to.
  filters_ = scope_.read(providers::dashboardFiltersProvider);
  // New filters are a new query: the old one is no longer followed.
  dashboard_ = scope_.listen(providers::dashboardProvider(filters_), [this] { render(); });
  render();
}

void DashboardScreen::render() {
  // views_.follow picks the loading or error view itself and calls the lambda only when there is
  // data.
  const auto value = scope_.read(providers::dashboardProvider(filters_));
  views_.follow(value, [&](const models::AgenticDashboard& data) {
    showContent(data, value.isRefreshing());
  });
}

void DashboardScreen::showContent(const models::AgenticDashboard& data, bool refreshing) {
  // The content is built once and kept while the loading or error view
  // stands in for it, so the chips (and the keyboard focus on one) outlive a
  // filter change. Numbers run to new values only while the content is seen;
  // data that comes back after the loading or error view shows at once.
  const bool seen = scroll_ != nullptr && views_.current() == scroll_;
  // Built on the first data only; later calls reuse it, and the chip callback routes every press
  // to cycle.
  if (content_ == nullptr) {
    content_ = new DashboardContent([this](FilterChipKind kind, int step) { cycle(kind, step); },
                                    data, filters_.range(), refreshing);
    content_->setClock(lastRefresh_, minuteFraction_, currentHour_);
    scroll_ = components::transparentScrollArea(content_, Qt::Vertical);
    scroll_->setObjectName(QStringLiteral("DashboardScroll"));
  }
  // The labels are derived from the filters and the new data's lists, so a tool that drops out of
  // the list reads "(any)".
  content_->setChipLabels(chipLabels(filters_, data));
  content_->setDashboard(data, filters_.range(), refreshing, seen);
  views_.show(scroll_);
}

// Runs readiness again as well as the current query, so a retry after a backend failure waits for
// the backend before refetching.
void DashboardScreen::retry() {
  scope_.invalidate(providers::backendReadyProvider);
  const DashboardFilters filters = scope_.read(providers::dashboardFiltersProvider);
  scope_.invalidate(providers::dashboardProvider(filters));
}

void DashboardScreen::cycle(FilterChipKind kind, int step) {
  const DashboardFilters filters = scope_.read(providers::dashboardFiltersProvider);
  const auto value = scope_.read(providers::dashboardProvider(filters));
  const models::AgenticDashboard* data = value.dataOrNull();
  // The range list is fixed, so the range chip still works without data; the other chips need the
  // lists in the data.
  if (data == nullptr && kind != FilterChipKind::range) {
    return; // the chips are only shown with data
  }
  DashboardFilters next = filters;
  switch (kind) {
  case FilterChipKind::range:
    next = cycleRange(filters, step);
    break;
  case FilterChipKind::tool:
    next = cycleTool(filters, data->availableTools, step);
    break;
  case FilterChipKind::model:
    next = cycleModel(filters, data->availableModels, step);
    break;
  case FilterChipKind::agent:
    next = cycleAgent(filters, data->availableAgents, step);
    break;
  }
  // Writing the cell makes the filters listener call followFilters, which switches to the query
  // for next and renders it.
  scope_.set(providers::dashboardFiltersProvider, next);
  // The tasks list goes back to its first page, since its results depend on the filters too.
  scope_.set(providers::tasksPageProvider, std::int64_t{0});
}

DashboardFilters DashboardScreen::cycleRange(const DashboardFilters& filters, int step) {
  const auto& ranges = models::kDashboardRanges;
  const auto count = static_cast<int>(ranges.size());
  const auto at =
      static_cast<int>(std::find(ranges.begin(), ranges.end(), filters.range()) - ranges.begin());
  // Wraps in both directions; with four ranges, at 0 and step -1 give ((-1 % 4) + 4) % 4 = 3, the
  // last range.
  const int next = ((at + step) % count + count) % count;
  return filters.copyWith({.range = ranges[static_cast<std::size_t>(next)]});
}

int DashboardScreen::toolIndex(const DashboardFilters& filters, const QStringList& tools) {
  // indexOf gives -1 for a tool not in the list, so after the +1 a stale filter counts as position
  // 0, "(any)"; a listed tool at index 2 gives 3.
  return filters.sourceTool() ? static_cast<int>(tools.indexOf(*filters.sourceTool())) + 1 : 0;
}

int DashboardScreen::modelIndex(const DashboardFilters& filters, const QStringList& models) {
  return filters.model() ? static_cast<int>(models.indexOf(*filters.model())) + 1 : 0;
}

int DashboardScreen::agentIndex(const DashboardFilters& filters,
                                const std::vector<models::AgentRef>& agents) {
  if (!filters.agentId()) {
    return 0;
  }
  const auto found = std::find_if(agents.begin(), agents.end(), [&](const models::AgentRef& a) {
    return a.id == *filters.agentId();
  });
  // An agent id not in the list also maps to 0, like the tool and model lookups.
  return found == agents.end() ? 0 : static_cast<int>(found - agents.begin()) + 1;
}

DashboardFilters DashboardScreen::cycleTool(const DashboardFilters& filters,
                                            const QStringList& tools, int step) {
  const int next = stepWithin(toolIndex(filters, tools), step, static_cast<int>(tools.size()));
  // Position 0 clears the filter; any other position selects the list entry one below it.
  return next == 0 ? filters.copyWith({.clearSourceTool = true})
                   : filters.copyWith({.sourceTool = tools.at(next - 1)});
}

DashboardFilters DashboardScreen::cycleModel(const DashboardFilters& filters,
                                             const QStringList& models, int step) {
  const int next = stepWithin(modelIndex(filters, models), step, static_cast<int>(models.size()));
  return next == 0 ? filters.copyWith({.clearModel = true})
                   : filters.copyWith({.model = models.at(next - 1)});
}

DashboardFilters DashboardScreen::cycleAgent(const DashboardFilters& filters,
                                             const std::vector<models::AgentRef>& agents,
                                             int step) {
  const int next = stepWithin(agentIndex(filters, agents), step, static_cast<int>(agents.size()));
  return next == 0 ? filters.copyWith({.clearAgentId = true})
                   : filters.copyWith({.agentId = agents[static_cast<std::size_t>(next - 1)].id});
}

std::array<QString, dashboard::kFilterChips>
DashboardScreen::chipLabels(const DashboardFilters& filters, const models::AgenticDashboard& d) {
  const QString any = QStringLiteral("(any)");
  const int tool = toolIndex(filters, d.availableTools);
  const int model = modelIndex(filters, d.availableModels);
  const int agent = agentIndex(filters, d.availableAgents);
  // Uses the same index lookups as cycling, so a label always names the entry that the next step
  // moves away from.
  return {
      QStringLiteral("Range: ") + dashboard::rangeLabel(filters.range()),
      QStringLiteral("Tool: ") + (tool == 0 ? any : d.availableTools.at(tool - 1)),
      QStringLiteral("Model: ") + (model == 0 ? any : d.availableModels.at(model - 1)),
      QStringLiteral("Agent: ") +
          (agent == 0 ? any : d.availableAgents[static_cast<std::size_t>(agent - 1)].name),
  };
}

} // namespace screens
