#pragma once

#include "components/cursor_nav_item.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace components {
class CursorActivityBar;
class CursorStatusBar;
class CursorTitleBar;
class FadeSwitcher;
} // namespace components

namespace screens {

// The window's content: the navigation rail, and beside it the title bar, the
// page area and the status bar, on the glowing canvas. It owns the navigation
// state: which page is shown and which task is open.
class HomeScreen final : public QWidget {
public:
  static constexpr int kDashboardPage = 0;
  static constexpr int kTasksPage = 1;
  static constexpr int kMcpPage = 2;
  static constexpr int kSettingsPage = 3;

  explicit HomeScreen(QWidget* parent = nullptr);

  // The four navigation entries, in rail order.
  [[nodiscard]] static const QList<components::CursorNavItem>& navItems();

  // The rail's select callback: show page i; leaving the tasks page closes the open task.
  void selectPage(int index);

  [[nodiscard]] int pageIndex() const { return pageIndex_; }
  [[nodiscard]] const std::optional<QString>& selectedTaskId() const { return selectedTaskId_; }

  [[nodiscard]] components::CursorActivityBar* activityBar() const { return rail_; }
  [[nodiscard]] components::CursorTitleBar* titleBar() const { return titleBar_; }
  [[nodiscard]] components::CursorStatusBar* statusBar() const { return statusBar_; }
  [[nodiscard]] components::FadeSwitcher* pageArea() const { return pages_; }

private:
  void rebuild();
  void selectTask(const QString& taskId);
  void clearTask();
  void refreshAll();
  [[nodiscard]] QWidget* makePage(int index);
  [[nodiscard]] QString title() const;

  int pageIndex_ = kDashboardPage;
  std::optional<QString> selectedTaskId_;

  components::CursorActivityBar* rail_ = nullptr;
  components::CursorTitleBar* titleBar_ = nullptr;
  components::CursorStatusBar* statusBar_ = nullptr;
  components::FadeSwitcher* pages_ = nullptr;
};

} // namespace screens
