#pragma once

#include "components/cursor_nav_item.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace services {
class AppConfigNotifier;
}

namespace components {
class CursorActivityBar;
class CursorStatusItem;
class CursorStatusBar;
class CursorTitleBar;
class FadeSwitcher;
} // namespace components

namespace screens {

// The window's content: the navigation rail, and beside it the title bar, the
// page area and the status bar, on the glowing canvas. It owns the navigation
// state: which page is shown and which task is open.
class HomeScreen final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kDashboardPage = 0;
  static constexpr int kTasksPage = 1;
  static constexpr int kMcpPage = 2;
  static constexpr int kSettingsPage = 3;

  // Until the configuration is known the window shows a progress page, and
  // the failure if it cannot be loaded; without a holder it shows the shell
  // for the default configuration.
  explicit HomeScreen(services::AppConfigNotifier* config = nullptr, QWidget* parent = nullptr);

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
  // What fills the window now: the progress page, the error page or the shell.
  [[nodiscard]] QWidget* currentView() const;
  [[nodiscard]] QWidget* shell() const { return shell_; }

private:
  [[nodiscard]] QWidget* buildShell();
  void showConfiguration();
  void rebuild();
  void selectTask(const QString& taskId);
  void clearTask();
  void refreshAll();
  [[nodiscard]] QWidget* makePage(int index);
  [[nodiscard]] QString title() const;

  services::AppConfigNotifier* config_;
  int pageIndex_ = kDashboardPage;
  std::optional<QString> selectedTaskId_;

  components::CursorActivityBar* rail_ = nullptr;
  components::CursorTitleBar* titleBar_ = nullptr;
  components::CursorStatusBar* statusBar_ = nullptr;
  components::FadeSwitcher* pages_ = nullptr;
  components::CursorStatusItem* address_ = nullptr;
  QStackedLayout* views_ = nullptr;
  QWidget* loadingPage_ = nullptr;
  QWidget* errorPage_ = nullptr;
  QWidget* shell_ = nullptr;
};

} // namespace screens
