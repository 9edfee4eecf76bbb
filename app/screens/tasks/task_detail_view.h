#pragma once

#include "models/task_detail.h"
#include "screens/query_views.h"
#include "state/subscription.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace components {
class CaptionedValue;
class RowFocusGroup;
class ElidedLabel;
class FlowLayout;
class ToolIcon;
namespace charts {
class SessionWaterfallChart;
}
} // namespace components

namespace state {
class Container;
}

namespace screens::tasks {

class TimelineRow;

// One task: a header bar with the way back, the task's facts, the session
// waterfall and the event timeline, whose events open in a change popup.
// Its data is the task detail query for the id; it keeps no state of its own.
//
// From the keyboard: the back button, the waterfall (whose rows the arrow keys
// scroll), then the timeline's rows as one stop that the arrow keys move
// within; Enter or Space opens the focused event.
class TaskDetailView final : public QWidget {
  Q_OBJECT

public:
  TaskDetailView(state::Container& scope, QString taskId, std::function<void()> onBack,
                 QWidget* parent = nullptr);
  ~TaskDetailView() override;
  TaskDetailView(const TaskDetailView&) = delete;
  TaskDetailView& operator=(const TaskDetailView&) = delete;

  [[nodiscard]] const QString& taskId() const { return taskId_; }

  // What is shown: the loading view, the error view or the content; and, once
  // the content is there, its parts.
  [[nodiscard]] QWidget* currentView() const { return views_.current(); }
  [[nodiscard]] QWidget* loadingView() const { return views_.loadingView(); }
  [[nodiscard]] QWidget* errorView() const { return views_.errorPage(); }
  [[nodiscard]] QWidget* contentView() const { return content_; }
  [[nodiscard]] QAbstractButton* backButton() const { return back_; }
  [[nodiscard]] QString headerTitle() const;
  [[nodiscard]] QString headerTool() const;
  [[nodiscard]] QString headerFacts() const;
  [[nodiscard]] std::vector<std::pair<QString, QString>> metaChips() const;
  [[nodiscard]] QString emptyTimelineText() const;
  [[nodiscard]] components::charts::SessionWaterfallChart* waterfall() const { return waterfall_; }
  [[nodiscard]] const std::vector<TimelineRow*>& timelineRows() const { return rows_; }

private:
  void render();
  void buildContent();
  void showDetail(const models::TaskDetail& detail);
  void showChangePopup(const models::TaskTimelineEvent& event);

  state::Container& scope_;
  QString taskId_;
  std::function<void()> onBack_;
  state::Subscription detail_;

  QueryViews views_;
  QWidget* content_ = nullptr;

  QAbstractButton* back_ = nullptr;
  components::ElidedLabel* title_ = nullptr;
  components::ToolIcon* toolIcon_ = nullptr;
  QLabel* tool_ = nullptr;
  QLabel* facts_ = nullptr;
  components::FlowLayout* chips_ = nullptr;
  std::vector<components::CaptionedValue*> chipViews_;
  QLabel* emptyTimeline_ = nullptr;
  QWidget* waterfallPanel_ = nullptr;
  components::charts::SessionWaterfallChart* waterfall_ = nullptr;
  QWidget* timelinePanel_ = nullptr;
  QVBoxLayout* timelineColumn_ = nullptr;
  std::vector<TimelineRow*> rows_;
  components::RowFocusGroup* rowFocus_ = nullptr;
  std::vector<models::TaskTimelineEvent> events_; // what the rows show, for their popups
};

} // namespace screens::tasks
