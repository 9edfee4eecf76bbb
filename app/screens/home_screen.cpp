#include "screens/home_screen.h"

#include "components/cursor_activity_bar.h"
#include "components/cursor_status_bar.h"
#include "components/cursor_status_item.h"
#include "components/cursor_title_bar.h"
#include "components/fade_switcher.h"
#include "components/status_chip.h"
#include "screens/dashboard_screen.h"
#include "screens/mcp_screen.h"
#include "screens/settings_screen.h"
#include "screens/tasks_screen.h"
#include "theme/app_theme.h"
#include "theme/mesh_background.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace screens {

using components::CursorNavItem;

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

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent) {
  const theme::ThemeData& theme = theme::AppTheme::current();

  rail_ = new components::CursorActivityBar(
      pageIndex_, navItems(), [this](int index) { selectPage(index); }, [this] { refreshAll(); });

  // Until the manager's health is watched, nothing vouches for it: the chip
  // shows the not-healthy look.
  auto* chip = new components::StatusChip(QStringLiteral("backend"),
                                          theme::color(theme::fixed::kWarning), false);
  titleBar_ = new components::CursorTitleBar(title(), std::nullopt, chip);
  statusBar_ = new components::CursorStatusBar(
      {}, {new components::CursorStatusItem(QStringLiteral("Quillmark Lite"))});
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

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(theme::AppTheme::meshBackground(theme.brightness, content));

  rebuild();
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
    if (auto* tasks = dynamic_cast<TasksScreen*>(pages_->currentPage())) {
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
