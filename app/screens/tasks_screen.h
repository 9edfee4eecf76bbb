#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace screens {

// The tasks page: the task list, or one task when a task is selected. The
// shell owns the selection; the page reports the user's choices through the
// two callbacks. Its list and detail content are not built yet.
class TasksScreen final : public QWidget {
  Q_OBJECT

public:
  TasksScreen(std::optional<QString> selectedTaskId,
              std::function<void(const QString&)> onSelectTask, std::function<void()> onBack,
              QWidget* parent = nullptr);

  void setSelectedTaskId(const std::optional<QString>& taskId);
  [[nodiscard]] const std::optional<QString>& selectedTaskId() const { return selectedTaskId_; }

  // The user opened a task from the list / went back from a task to the list.
  void openTask(const QString& taskId);
  void back();

private:
  std::optional<QString> selectedTaskId_;
  std::function<void(const QString&)> onSelectTask_;
  std::function<void()> onBack_;
};

} // namespace screens
