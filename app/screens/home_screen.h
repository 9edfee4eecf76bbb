#pragma once

#include "components/cursor_nav_item.h"
#include "models/app_config.h"
#include "services/backend_state.h"
#include "state/subscription.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QStackedLayout;
class QTimer;

namespace services {
class BackendService;
}

namespace state {
class Container;
}

namespace components {
class CursorActivityBar;
class CursorStatusItem;
class CursorStatusBar;
class CursorTitleBar;
class FadeSwitcher;
class StatusChip;
} // namespace components

namespace screens {

// The window's content: the navigation rail, and beside it the title bar, the
// page area and the status bar, on the glowing canvas. It owns the navigation
// state: which page is shown and which task is open.
//
// It watches the configuration (loading and error pages until it is known,
// then its address in the status bar), the supervisor and the health check
// (the "backend" chip), and the open task's detail (the title's subtitle).
// While the shell is shown it also asks the manager for its health every 15
// seconds: when the answer differs from what the chip shows, readiness runs
// again, so a manager that died turns the chip amber (and is launched again
// when auto-start is on) instead of the chip saying "healthy" for ever.
class HomeScreen final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kDashboardPage = 0;
  static constexpr int kTasksPage = 1;
  static constexpr int kMcpPage = 2;
  static constexpr int kSettingsPage = 3;

  static constexpr std::chrono::milliseconds kHealthRecheckInterval{15'000};

  // `scope` is the root scope, which outlives the screen.
  explicit HomeScreen(state::Container& scope, QWidget* parent = nullptr);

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
  [[nodiscard]] components::StatusChip* statusChip() const { return chip_; }
  // Whether the chip says the manager is healthy: the health answer when
  // there is one, else whether the supervisor reports running.
  [[nodiscard]] bool managerHealthy() const;
  [[nodiscard]] QTimer* healthRecheckTimer() const { return healthRecheck_; }

private:
  [[nodiscard]] QWidget* buildShell();
  void showConfiguration();
  void followBackend();
  void updateChip();
  void followBackendState();
  void updateSubtitle();
  void recheckHealth();
  static QCoro::Task<> probeAndCompare(QPointer<HomeScreen> self, models::AppConfig config);
  void rebuild();
  void selectTask(const QString& taskId);
  void clearTask();
  void refreshAll();
  [[nodiscard]] QWidget* makePage(int index);
  [[nodiscard]] QString title() const;

  state::Container& scope_;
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
  components::StatusChip* chip_ = nullptr;
  QTimer* healthRecheck_ = nullptr;
  bool rechecking_ = false;

  QPointer<services::BackendService> backend_;
  QMetaObject::Connection backendState_;
  // The supervisor's state when the chip last followed it.
  services::BackendState lastBackendState_ = services::BackendState::stopped;
  std::optional<QString> detailTaskId_;
  state::Subscription detail_;
  state::Subscription config_;
  state::Subscription backendCell_;
  state::Subscription health_;
};

} // namespace screens
