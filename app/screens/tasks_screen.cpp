/*
 * Hosts either the task list or one task's detail view, and replaces one with the other when the
 * selection changes. The selection comes in through setSelectedTaskId. The user's choices go out
 * through onSelectTask_ and onBack_ and come back only as a new selection, so the view changes
 * only when the owner sets it.
 */
#include "screens/tasks_screen.h"

#include "screens/tasks/task_detail_view.h"
#include "screens/tasks/task_list_view.h"

#include <QVBoxLayout>

namespace screens {

TasksScreen::TasksScreen(state::Container& scope, std::optional<QString> selectedTaskId,
                         std::function<void(const QString&)> onSelectTask,
                         std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), scope_(scope), selectedTaskId_(std::move(selectedTaskId)),
      onSelectTask_(std::move(onSelectTask)), onBack_(std::move(onBack)),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("TasksScreen"));
  layout_->setContentsMargins(0, 0, 0, 0);
  showSelection();
}

void TasksScreen::setSelectedTaskId(const std::optional<QString>& taskId) {
  // An unchanged selection keeps the current view, and whatever state it holds, instead of
  // rebuilding it.
  if (taskId == selectedTaskId_ && view_ != nullptr) {
    return;
  }
  selectedTaskId_ = taskId;
  showSelection();
}

void TasksScreen::showSelection() {
  if (view_ != nullptr) {
    layout_->removeWidget(view_);
    // The back button or the row that got us here may be inside it.
    view_->hide();
    // Deletion is deferred because this can run from a callback that started inside the old view.
    view_->deleteLater();
  }
  if (selectedTaskId_) {
    // The list is not watched while a task is open.
    view_ = new tasks::TaskDetailView(scope_, *selectedTaskId_, [this] { back(); });
  } else {
    view_ = new tasks::TaskListView(scope_, [this](const QString& id) { openTask(id); });
  }
  layout_->addWidget(view_);
}

void TasksScreen::openTask(const QString& taskId) {
  if (onSelectTask_) {
    onSelectTask_(taskId);
  }
}

void TasksScreen::back() {
  if (onBack_) {
    onBack_();
  }
}

} // namespace screens
