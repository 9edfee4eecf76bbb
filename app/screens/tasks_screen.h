#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace state {
class Container;
}

namespace screens {

// The tasks page: the task list, or one task when a task is selected. The
// shell owns the selection; the page reports the user's choices through the
// two callbacks and shows whichever view the selection calls for.
class TasksScreen final : public QWidget {
  Q_OBJECT

public:
  TasksScreen(state::Container& scope, std::optional<QString> selectedTaskId,
              std::function<void(const QString&)> onSelectTask, std::function<void()> onBack,
              QWidget* parent = nullptr);

  void setSelectedTaskId(const std::optional<QString>& taskId);
  [[nodiscard]] const std::optional<QString>& selectedTaskId() const { return selectedTaskId_; }

  // The user opened a task from the list / went back from a task to the list.
  void openTask(const QString& taskId);
  void back();

  // The list, or the open task's detail view.
  [[nodiscard]] QWidget* currentView() const { return view_; }

private:
  void showSelection();

  state::Container& scope_;
  std::optional<QString> selectedTaskId_;
  std::function<void(const QString&)> onSelectTask_;
  std::function<void()> onBack_;
  QVBoxLayout* layout_;
  QWidget* view_ = nullptr;
};

} // namespace screens
