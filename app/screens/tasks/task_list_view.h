#pragma once

#include "models/dashboard_filters.h"
#include "models/task_list_response.h"
#include "screens/query_views.h"
#include "state/subscription.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace components {
class CursorListTile;
class RowFocusGroup;
class ElidedLabel;
class LoadingError;
class ToolIcon;
} // namespace components

namespace state {
class Container;
}

namespace screens::tasks {

class TaskPagerBar;

// The task list for the dashboard's filters, one page of 80 at a time: a
// spinner while the first answer is on its way, the error with a retry, a
// short text when the page has no tasks, or the rows under a pager bar (the
// bar only when there is more than one page).
//
// The filters, the page index and the list live in the state graph; the view
// keeps only what it shows. During a refresh or while another page loads it
// keeps showing what it showed. Rows are made only as they scroll into view
// (plus a margin), and made rows are filled in place when the list changes.
//
// From the keyboard the rows are one stop after the pager: Tab enters at the
// current row, the arrow keys (and Home, End, Page Up, Page Down) move between
// rows, making them as they are reached, and Enter or Space opens the task.
class TaskListView final : public QWidget {
  Q_OBJECT

public:
  // `onSelectTask` gets the chosen task's full id. It is called from the
  // row's mouse event: a caller that replaces this view in answer deletes it
  // with deleteLater, not at once.
  TaskListView(state::Container& scope, std::function<void(const QString&)> onSelectTask,
               QWidget* parent = nullptr);
  ~TaskListView() override;

  // What fills the view: the loading, error, empty or list page.
  [[nodiscard]] QWidget* currentView() const;
  [[nodiscard]] bool isShowingLoading() const;
  [[nodiscard]] bool isShowingEmptyText() const;
  [[nodiscard]] bool isShowingRows() const;
  // Null unless the error view is shown.
  [[nodiscard]] components::LoadingError* errorView() const { return views_.errorView(); }
  [[nodiscard]] QString emptyText() const;

  // The pager bar; its text and buttons are meaningful while it is shown.
  [[nodiscard]] bool isPagerShown() const;
  [[nodiscard]] QString pagerText() const;
  [[nodiscard]] QPushButton* previousButton() const;
  [[nodiscard]] QPushButton* nextButton() const;

  [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
  [[nodiscard]] const components::RowFocusGroup& rowFocus() const { return *rowFocus_; }
  // Rows of the shown page, and how many of them have been made so far.
  [[nodiscard]] int rowCount() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] int builtRowCount() const;
  [[nodiscard]] int rowHeight() const { return rowHeight_; }

  // What a made row shows; none while row `index` has not been made.
  struct RowView {
    components::CursorListTile* tile = nullptr;
    QString number;
    QString title;      // the whole title
    QString titleShown; // the title as drawn, cut with an ellipsis when too long
    QString tool;
    QColor toolColor;
    QString details; // " · retries N · STATUS"
    QString iconTool;
  };
  [[nodiscard]] std::optional<RowView> builtRow(int index) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Row {
    components::CursorListTile* tile = nullptr;
    QLabel* number = nullptr;
    components::ElidedLabel* title = nullptr;
    components::ToolIcon* icon = nullptr;
    QLabel* tool = nullptr;
    components::ElidedLabel* details = nullptr;
  };

  void followFilters(bool changed);
  void render();
  void showList(const models::TaskListResponse& list);
  void retry();
  void goToPage(std::int64_t page);
  void select(int index) const;

  [[nodiscard]] QWidget* buildListPage();
  [[nodiscard]] Row makeRow(int index);
  void fillRow(Row& row, int index) const;
  void buildVisibleRows();
  // Row `index`, made now when it was not yet.
  QWidget* ensureRow(int index);
  void placeRows();
  void measureRowHeight();

  state::Container& scope_;
  std::function<void(const QString&)> onSelectTask_;

  models::DashboardFilters filters_;
  state::Subscription filtersCell_;
  state::Subscription pageCell_;
  state::Subscription tasks_;

  QueryViews views_;
  QWidget* emptyPage_ = nullptr;
  QLabel* empty_ = nullptr;

  QWidget* listPage_ = nullptr;
  TaskPagerBar* pager_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* rowsCanvas_ = nullptr;
  components::RowFocusGroup* rowFocus_ = nullptr;

  // The page as shown: its tasks, the held page index its numbers start
  // from, and the rows made so far (null where not yet made).
  std::vector<models::TaskSummary> items_;
  std::int64_t currentPage_ = 0;
  std::optional<std::int64_t> shownPage_;
  std::vector<Row> rows_;
  int rowHeight_ = 0;
  int numberWidth_ = 0;
};

} // namespace screens::tasks
