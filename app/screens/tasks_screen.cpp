#include "screens/tasks_screen.h"

namespace screens {

TasksScreen::TasksScreen(std::optional<QString> selectedTaskId,
                         std::function<void(const QString&)> onSelectTask,
                         std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), selectedTaskId_(std::move(selectedTaskId)),
      onSelectTask_(std::move(onSelectTask)), onBack_(std::move(onBack)) {
  setObjectName(QStringLiteral("TasksScreen"));
}

void TasksScreen::setSelectedTaskId(const std::optional<QString>& taskId) {
  selectedTaskId_ = taskId;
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
