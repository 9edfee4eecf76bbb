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
#include "screens/dashboard_screen.h"
#include "screens/mcp_screen.h"
#include "screens/settings_screen.h"
#include "screens/tasks_screen.h"
#include "services/app_config_notifier.h"
#include "theme/app_theme.h"
#include "theme/mesh_background.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace screens {

using components::CursorNavItem;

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

HomeScreen::HomeScreen(services::AppConfigNotifier* config, QWidget* parent)
    : QWidget(parent), config_(config) {
  loadingPage_ = new CanvasPage(new components::ProgressSpinner);
  shell_ = buildShell();
  views_ = new QStackedLayout(this);
  views_->addWidget(loadingPage_);
  views_->addWidget(shell_);
  if (config_ != nullptr) {
    connect(config_, &services::AppConfigNotifier::valueChanged, this,
            [this] { showConfiguration(); });
  }
  showConfiguration();
  rebuild();
}

QWidget* HomeScreen::currentView() const {
  return views_->currentWidget();
}

void HomeScreen::showConfiguration() {
  if (config_ == nullptr) {
    address_->setText(models::AppConfig().baseUrl());
    views_->setCurrentWidget(shell_);
    return;
  }
  const auto& value = config_->value();
  if (value.isLoading()) {
    views_->setCurrentWidget(loadingPage_);
  } else if (value.hasError()) {
    auto* page = new CanvasPage(new components::LoadingError(value.error()));
    views_->addWidget(page);
    views_->setCurrentWidget(page);
    delete errorPage_;
    errorPage_ = page;
  } else {
    address_->setText(value.dataOrNull()->baseUrl());
    views_->setCurrentWidget(shell_);
  }
}

QWidget* HomeScreen::buildShell() {
  const theme::ThemeData& theme = theme::AppTheme::current();

  rail_ = new components::CursorActivityBar(
      pageIndex_, navItems(), [this](int index) { selectPage(index); }, [this] { refreshAll(); });

  // Until the manager's health is watched, nothing vouches for it: the chip
  // shows the not-healthy look.
  auto* chip = new components::StatusChip(QStringLiteral("backend"),
                                          theme::color(theme::fixed::kWarning), false);
  titleBar_ = new components::CursorTitleBar(title(), std::nullopt, chip);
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
  // Refreshing re-fetches every page's data; the pages have no data queries
  // yet, so there is nothing to fetch again.
}

void HomeScreen::rebuild() {
  rail_->setPageIndex(pageIndex_);
  titleBar_->setTitle(title());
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
    return new DashboardScreen;
  case kTasksPage:
    return new TasksScreen(
        selectedTaskId_, [this](const QString& id) { selectTask(id); }, [this] { clearTask(); });
  case kMcpPage:
    return new McpScreen;
  case kSettingsPage:
    return new SettingsScreen;
  default:
    return new QWidget;
  }
}

QString HomeScreen::title() const {
  const QList<CursorNavItem>& items = navItems();
  return pageIndex_ >= 0 && pageIndex_ < items.size() ? items[pageIndex_].label : QString();
}

} // namespace screens
