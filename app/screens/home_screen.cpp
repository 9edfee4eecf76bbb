#include "screens/home_screen.h"

#include "components/cursor_activity_bar.h"
#include "components/cursor_status_bar.h"
#include "components/cursor_status_item.h"
#include "components/cursor_title_bar.h"
#include "components/fade_switcher.h"
#include "components/loading_error.h"
#include "components/progress_spinner.h"
#include "components/status_chip.h"
#include "models/app_config.h"
#include "models/task_summary.h"
#include "providers/app_providers.h"
#include "screens/dashboard_screen.h"
#include "screens/mcp_screen.h"
#include "screens/settings_screen.h"
#include "screens/tasks_screen.h"
#include "services/api_health_probe.h"
#include "services/api_service.h"
#include "services/app_config_notifier.h"
#include "services/backend_service.h"
#include "state/container.h"
#include "theme/app_theme.h"
#include "theme/mesh_background.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace screens {

using components::CursorNavItem;
using providers::AppConfigValue;

namespace {

// The bare canvas behind the progress and error pages, with one view centred.
class CanvasPage final : public QWidget {
public:
  explicit CanvasPage(QWidget* content = nullptr) {
    auto* layout = new QVBoxLayout(this);
    if (content != nullptr) {
      layout->addWidget(content, 0, Qt::AlignCenter);
    }
  }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter(this).fillRect(rect(), theme::color(theme::fixed::kCanvas));
  }
};

} // namespace

const QList<CursorNavItem>& HomeScreen::navItems() {
  // The icon font has no outlined form of every glyph; where it lacks one the
  // entry keeps the same glyph and the selection shows in its colours.
  static const QList<CursorNavItem> items{
      {QStringLiteral("Dashboard"), QStringLiteral("insert_chart_outlined"),
       QStringLiteral("insert_chart")},
      {QStringLiteral("Tasks"), QStringLiteral("list"), QStringLiteral("list")},
      {QStringLiteral("MCP"), QStringLiteral("extension"), QStringLiteral("extension")},
      {QStringLiteral("Settings"), QStringLiteral("settings"), QStringLiteral("settings")},
  };
  return items;
}

HomeScreen::HomeScreen(state::Container& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
  loadingPage_ = new CanvasPage(new components::ProgressSpinner);
  shell_ = buildShell();
  views_ = new QStackedLayout(this);
  views_->addWidget(loadingPage_);
  views_->addWidget(shell_);

  healthRecheck_ = new QTimer(this);
  healthRecheck_->setInterval(kHealthRecheckInterval);
  connect(healthRecheck_, &QTimer::timeout, this, [this] { recheckHealth(); });

  // The first build watches the configuration, the supervisor and the health
  // check; that starts loading the configuration and the readiness check.
  config_ = scope_.listen(providers::appConfigProvider, [this] { showConfiguration(); });
  backendCell_ = scope_.listen(providers::backendServiceProvider, [this] {
    followBackend();
    updateChip();
  });
  health_ = scope_.listen(providers::healthProvider, [this] { updateChip(); });
  showConfiguration();
  followBackend();
  updateChip();
  rebuild();
}

QWidget* HomeScreen::currentView() const {
  return views_->currentWidget();
}

void HomeScreen::showConfiguration() {
  const AppConfigValue value = scope_.read(providers::appConfigProvider);
  if (value.isLoading()) {
    healthRecheck_->stop();
    views_->setCurrentWidget(loadingPage_);
  } else if (value.hasError()) {
    healthRecheck_->stop();
    auto* page = new CanvasPage(new components::LoadingError(value.error()));
    views_->addWidget(page);
    views_->setCurrentWidget(page);
    delete errorPage_;
    errorPage_ = page;
  } else {
    address_->setText(value.dataOrNull()->baseUrl());
    views_->setCurrentWidget(shell_);
    if (!healthRecheck_->isActive()) {
      healthRecheck_->start();
    }
  }
}

void HomeScreen::followBackend() {
  // The chip follows the supervisor the cell holds now; a replaced one (which
  // is being stopped) no longer speaks for the manager.
  const std::shared_ptr<services::BackendService> current =
      scope_.read(providers::backendServiceProvider);
  if (backend_ == current.get()) {
    return;
  }
  disconnect(backendState_);
  backend_ = current.get();
  if (backend_ != nullptr) {
    lastBackendState_ = backend_->state();
    // Queued: the supervisor announces its state from inside its own steps
    // and its disposal, where the graph must not be re-entered.
    backendState_ = connect(
        backend_, &services::BackendService::stateChanged, this, [this] { followBackendState(); },
        Qt::QueuedConnection);
  }
}

void HomeScreen::followBackendState() {
  if (backend_ == nullptr) {
    return;
  }
  const services::BackendState now = backend_->state();
  // The manager this supervisor had running has ended: readiness runs again
  // at once, which relaunches it when auto-start is on. Waiting for the next
  // health check is not enough: by then the chip may already show the
  // supervisor's error, and the check would see nothing new to act on.
  if (lastBackendState_ == services::BackendState::running &&
      now == services::BackendState::error) {
    scope_.invalidate(providers::backendReadyProvider);
  }
  lastBackendState_ = now;
  updateChip();
}

bool HomeScreen::managerHealthy() const {
  const auto health = scope_.read(providers::healthProvider);
  // While the check runs again it still offers its last answer.
  if (const auto* answer = health.dataOrNull(); answer != nullptr && answer->has_value()) {
    return (*answer)->isOk();
  }
  return backend_ != nullptr && backend_->state() == services::BackendState::running;
}

void HomeScreen::updateChip() {
  const bool healthy = managerHealthy();
  chip_->setStatus(QStringLiteral("backend"),
                   theme::color(healthy ? theme::fixed::kSuccess : theme::fixed::kWarning),
                   healthy);
}

void HomeScreen::recheckHealth() {
  if (rechecking_) {
    return;
  }
  std::shared_ptr<const services::ApiService> api;
  try {
    api = scope_.read(providers::apiServiceProvider);
  } catch (const std::exception&) {
    return; // no configuration to ask with; the error page is shown
  }
  rechecking_ = true;
  (void)probeAndCompare(QPointer<HomeScreen>(this), api->config());
}

QCoro::Task<> HomeScreen::probeAndCompare(QPointer<HomeScreen> self, models::AppConfig config) {
  const bool healthy = co_await services::apiHealthProbe(std::move(config));
  if (!self) {
    co_return;
  }
  self->rechecking_ = false;
  if (healthy != self->managerHealthy()) {
    // Readiness runs again: it relaunches a manager that died (when allowed)
    // and makes the health check and every query follow.
    self->scope_.invalidate(providers::backendReadyProvider);
  }
}

void HomeScreen::updateSubtitle() {
  std::optional<QString> subtitle;
  if (pageIndex_ == kTasksPage && selectedTaskId_) {
    const auto detail = scope_.read(providers::taskDetailProvider(*selectedTaskId_));
    subtitle = detail.hasData() ? detail.dataOrNull()->displayLabel()
                                : models::TaskSummary::formatTaskId(*selectedTaskId_);
  }
  titleBar_->setSubtitle(subtitle);
}

QWidget* HomeScreen::buildShell() {
  const theme::ThemeData& theme = theme::AppTheme::current();

  rail_ = new components::CursorActivityBar(
      pageIndex_, navItems(), [this](int index) { selectPage(index); }, [this] { refreshAll(); });

  chip_ = new components::StatusChip(QStringLiteral("backend"),
                                     theme::color(theme::fixed::kWarning), false);
  titleBar_ = new components::CursorTitleBar(title(), std::nullopt, chip_);
  address_ = new components::CursorStatusItem(QString(), QStringLiteral("link"));
  statusBar_ = new components::CursorStatusBar(
      {address_}, {new components::CursorStatusItem(QStringLiteral("Quillmark Lite"))});
  pages_ = new components::FadeSwitcher;

  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(rail_);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(titleBar_);
  column->addWidget(pages_, 1);
  column->addWidget(statusBar_);
  row->addLayout(column, 1);

  return theme::AppTheme::meshBackground(theme.brightness, content);
}

void HomeScreen::selectPage(int index) {
  pageIndex_ = index;
  if (index != kTasksPage) {
    selectedTaskId_.reset();
  }
  rebuild();
}

void HomeScreen::selectTask(const QString& taskId) {
  selectedTaskId_ = taskId;
  rebuild();
}

void HomeScreen::clearTask() {
  selectedTaskId_.reset();
  rebuild();
}

void HomeScreen::refreshAll() {
  // Every page's data is fetched again: what a shown page watches at once,
  // the rest when next shown. Readiness, the open task's detail and the
  // configuration are left as they are.
  const models::DashboardFilters filters = scope_.read(providers::dashboardFiltersProvider);
  scope_.invalidate(providers::dashboardProvider(filters));
  scope_.invalidate(providers::tasksProvider(filters));
  scope_.invalidate(providers::mcpConfigProvider);
  scope_.invalidate(providers::healthProvider);
  scope_.invalidate(providers::collectorStatusProvider);
  scope_.invalidate(providers::agentsProvider);
}

void HomeScreen::rebuild() {
  rail_->setPageIndex(pageIndex_);
  titleBar_->setTitle(title());
  // The title names the open task: watch its detail while it is open.
  const std::optional<QString> openTask =
      pageIndex_ == kTasksPage ? selectedTaskId_ : std::optional<QString>();
  if (openTask != detailTaskId_) {
    detail_.reset();
    detailTaskId_ = openTask;
    if (openTask) {
      detail_ =
          scope_.listen(providers::taskDetailProvider(*openTask), [this] { updateSubtitle(); });
    }
  }
  updateSubtitle();
  const bool newPage = pages_->setPage(QStringLiteral("page_%1").arg(pageIndex_),
                                       [this] { return makePage(pageIndex_); });
  if (!newPage) {
    if (auto* tasks = qobject_cast<TasksScreen*>(pages_->currentPage())) {
      tasks->setSelectedTaskId(selectedTaskId_);
    }
  }
}

QWidget* HomeScreen::makePage(int index) {
  switch (index) {
  case kDashboardPage:
    return new DashboardScreen(scope_);
  case kTasksPage:
    return new TasksScreen(
        scope_, selectedTaskId_, [this](const QString& id) { selectTask(id); },
        [this] { clearTask(); });
  case kMcpPage:
    return new McpScreen(scope_);
  case kSettingsPage:
    return new SettingsScreen(scope_);
  default:
    return new QWidget;
  }
}

QString HomeScreen::title() const {
  const QList<CursorNavItem>& items = navItems();
  return pageIndex_ >= 0 && pageIndex_ < items.size() ? items[pageIndex_].label : QString();
}

} // namespace screens
