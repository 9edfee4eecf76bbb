/*
 * Shows one page of tasks for the dashboard's current filters. The view follows three state cells.
 * A filter change resets to page 0 and listens to a new tasks query, and both the page index and
 * the tasks query call render on change. render lets QueryViews show loading or error and calls
 * showList for data. showList works out the held page, trims rows_ to the item count, and then
 * either shows the empty page or sizes the canvas and fills the rows already made. Rows are made
 * lazily by ensureRow: from buildVisibleRows on scroll and resize, and through the focus group
 * when the keyboard reaches an unmade row. All rows share one height, measured once from a probe
 * row, so each row's place is index × rowHeight_.
 */
#include "screens/tasks/task_list_view.h"

#include "components/cursor_list_tile.h"
#include "components/elided_label.h"
#include "components/row_focus_group.h"
#include "components/scroll_area.h"
#include "components/tool_brand.h"
#include "components/tool_icon.h"
#include "providers/app_providers.h"
#include "screens/tasks/task_pager_bar.h"
#include "services/api_service.h"
#include "state/container.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace screens::tasks {
namespace {

// Row numbers, the pager's page count and the pager's visibility all assume the service's page
// size.
constexpr std::int64_t kPageSize = services::ApiService::kPageSize;

constexpr int kNumberSize = 12;
constexpr int kSubtitleSize = 11;
constexpr int kToolIconSize = 12;
constexpr int kToolIconGap = 4;
constexpr int kEmptyTextSize = 13;
// How far beyond the visible part rows are made ahead of time, in pixels.
constexpr int kBuildAhead = 250;

const QString kEmptyText =
    QStringLiteral("No tasks. Start coding with Cursor/Claude or run npm run seed.");

// For 3 retries and status "failed" this gives " · retries 3 · failed", drawn after the tool name.
QString detailsFor(const models::TaskSummary& task) {
  return QStringLiteral(" · retries %1 · %2").arg(task.retryCount).arg(task.status);
}

} // namespace

TaskListView::TaskListView(state::Container& scope,
                           std::function<void(const QString&)> onSelectTask, QWidget* parent)
    : QWidget(parent), scope_(scope), onSelectTask_(std::move(onSelectTask)),
      views_(this, [this] { retry(); }) {
  setObjectName(QStringLiteral("TaskListView"));

  empty_ = new QLabel(kEmptyText);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  theme::AppTheme::setTextLook(empty_, theme::AppFonts::sans(kEmptyTextSize),
                               theme::color(theme::fixed::kMuted));
  // Across the whole page, so that it wraps only when the page is narrower than the text.
  emptyPage_ = new QWidget;
  (new QVBoxLayout(emptyPage_))->addWidget(empty_);

  // buildListPage must come first: measureRowHeight calls makeRow, which parents its tile to
  // rowsCanvas_.
  listPage_ = buildListPage();
  measureRowHeight();

  filtersCell_ =
      scope_.listen(providers::dashboardFiltersProvider, [this] { followFilters(true); });
  pageCell_ = scope_.listen(providers::tasksPageProvider, [this] { render(); });
  // false on this first pass, so a page index already stored in the state is kept rather than
  // reset to 0.
  followFilters(false);
}

TaskListView::~TaskListView() {
  // Nothing calls back into a view on its way out.
  tasks_ = {};
  pageCell_ = {};
  filtersCell_ = {};
  // Children are destroyed by the QWidget destructor after this body has run, so the filters are
  // removed to keep a late resize from reaching eventFilter on a partly destroyed view.
  scroll_->viewport()->removeEventFilter(this);
  rowsCanvas_->removeEventFilter(this);
}

QWidget* TaskListView::buildListPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The pager reports the wanted page index, and goToPage stores it; the list reloads through the
  // page cell.
  pager_ = new TaskPagerBar([this](std::int64_t page) { goToPage(page); });
  column->addWidget(pager_);

  rowsCanvas_ = new QWidget;
  rowsCanvas_->setObjectName(QStringLiteral("TaskRows"));
  // A resize of the canvas re-places the rows to its new width.
  rowsCanvas_->installEventFilter(this);
  scroll_ = components::transparentScrollArea(rowsCanvas_, Qt::Vertical);
  scroll_->setObjectName(QStringLiteral("TaskListScroll"));
  // The rows are the stops, and a focused row is scrolled into view.
  scroll_->setFocusPolicy(Qt::NoFocus);
  // The focus group can ask for a row that has not been made yet, and ensureRow makes it on
  // demand.
  rowFocus_ = new components::RowFocusGroup([this](int index) { return ensureRow(index); }, this);
  scroll_->viewport()->installEventFilter(this);
  // Scrolling makes rows as they come within the build margin.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { buildVisibleRows(); });
  column->addWidget(scroll_, 1);
  return page;
}

QWidget* TaskListView::currentView() const {
  return views_.current();
}

bool TaskListView::isShowingLoading() const {
  return currentView() == views_.loadingView();
}

bool TaskListView::isShowingEmptyText() const {
  return currentView() == emptyPage_;
}

bool TaskListView::isShowingRows() const {
  return currentView() == listPage_;
}

QString TaskListView::emptyText() const {
  return empty_->text();
}

bool TaskListView::isPagerShown() const {
  return isShowingRows() && !pager_->isHidden();
}

QString TaskListView::pagerText() const {
  return pager_->text();
}

QPushButton* TaskListView::previousButton() const {
  return pager_->previousButton();
}

QPushButton* TaskListView::nextButton() const {
  return pager_->nextButton();
}

int TaskListView::builtRowCount() const {
  // Counts only the slots whose tile has been made; unmade slots hold a null tile.
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(),
                                        [](const Row& row) { return row.tile != nullptr; }));
}

std::optional<TaskListView::RowView> TaskListView::builtRow(int index) const {
  // Out of range or not yet made both give no value.
  if (index < 0 || index >= static_cast<int>(rows_.size())) {
    return std::nullopt;
  }
  const Row& row = rows_[static_cast<std::size_t>(index)];
  if (row.tile == nullptr) {
    return std::nullopt;
  }
  return RowView{.tile = row.tile,
                 .number = row.number->text(),
                 .title = row.title->fullText(),
                 .titleShown = row.title->text(),
                 .tool = row.tool->text(),
                 .toolColor = row.tool->palette().color(QPalette::WindowText),
                 .details = row.details->fullText(),
                 .iconTool = row.icon->tool()};
}

void TaskListView::followFilters(bool changed) {
  filters_ = scope_.read(providers::dashboardFiltersProvider);
  // Clearing the shown page makes the next showList treat the list as new, which resets the focus
  // and scrolls to the top.
  shownPage_.reset();
  if (changed) {
    // Other filters are another list: it starts on its first page. Done
    // before the new list is asked for, so that it is fetched once.
    scope_.set(providers::tasksPageProvider, std::int64_t{0});
  }
  // New filters are a new query: the old one is no longer followed.
  tasks_ = scope_.listen(providers::tasksProvider(filters_), [this] { render(); });
  render();
}

void TaskListView::render() {
  const auto value = scope_.read(providers::tasksProvider(filters_));
  views_.follow(value, [&](const models::TaskListResponse& list) {
    // A refresh or another page on its way: what is shown stays until it comes.
    if (value.isLoading() && (isShowingRows() || isShowingEmptyText())) {
      return;
    }
    showList(list);
  });
}

void TaskListView::showList(const models::TaskListResponse& list) {
  const std::int64_t stored = scope_.read(providers::tasksPageProvider);
  const std::int64_t pageCount = TaskPagerBar::pageCount(list.totalCount, kPageSize);
  // The held index serves the pager and the numbers only; the stored one
  // stays as the request used it.
  currentPage_ = TaskPagerBar::heldPage(stored, pageCount);
  // False on the first show, after a filter change and on any change of page; only then are the
  // focus and the scroll reset.
  const bool samePage = shownPage_ == currentPage_;
  shownPage_ = currentPage_;

  items_ = list.items;
  const auto count = items_.size();
  // Rows past the new end go; made rows within it are filled in place.
  for (std::size_t i = count; i < rows_.size(); ++i) {
    if (rows_[i].tile != nullptr) {
      rows_[i].tile->hide();
      rows_[i].tile->deleteLater();
    }
  }
  // New slots get a default Row with a null tile, to be made when they are reached.
  rows_.resize(count);
  rowFocus_->setRowCount(static_cast<int>(count));
  if (!samePage) {
    rowFocus_->reset();
  }

  if (items_.empty()) {
    // The pager is left as it was, since the empty page does not show it.
    rowsCanvas_->setFixedHeight(0);
    views_.show(emptyPage_);
    return;
  }

  // A total equal to the page size still fits on one page, so the bar appears only from one task
  // more than that.
  pager_->setVisible(list.totalCount > kPageSize);
  pager_->setPage(currentPage_, pageCount, list.totalCount);

  // One width for every number of the page, so that the titles line up.
  const std::int64_t lastNumber = static_cast<std::int64_t>(count) + currentPage_ * kPageSize;
  const QFont numberFont = theme::AppFonts::mono(kNumberSize);
  numberWidth_ =
      QFontMetrics(numberFont).horizontalAdvance(QString(QString::number(lastNumber).size(), u'0'));
  // Unmade rows are filled when ensureRow makes them, using the numberWidth_ set above.
  for (std::size_t i = 0; i < count; ++i) {
    if (rows_[i].tile != nullptr) {
      fillRow(rows_[i], static_cast<int>(i));
    }
  }

  // The canvas takes the full height of every row, made or not, so the scroll range covers the
  // whole page.
  rowsCanvas_->setFixedHeight(static_cast<int>(count) * rowHeight_);
  views_.show(listPage_);
  if (!samePage) {
    scroll_->verticalScrollBar()->setValue(0);
  }
  // Rows are re-placed before more are made, so the made rows sit at their index even after the
  // count changed.
  placeRows();
  buildVisibleRows();
}

void TaskListView::retry() {
  const models::DashboardFilters filters = scope_.read(providers::dashboardFiltersProvider);
  // The same query is fetched again, and its listeners call render when it arrives.
  scope_.invalidate(providers::tasksProvider(filters));
}

void TaskListView::goToPage(std::int64_t page) {
  // Only a different index is written, so a request for the page already shown changes no state.
  if (scope_.read(providers::tasksPageProvider) != page) {
    scope_.set(providers::tasksPageProvider, page);
  }
}

void TaskListView::select(int index) const {
  // The probe row's index of -1 and an unset callback both end here.
  if (index < 0 || index >= static_cast<int>(items_.size()) || !onSelectTask_) {
    return;
  }
  // Copies: whoever is told may replace the list (and this row) at once.
  const QString id = items_[static_cast<std::size_t>(index)].id;
  const auto onSelect = onSelectTask_;
  onSelect(id);
}

TaskListView::Row TaskListView::makeRow(int index) {
  Row row;
  row.number = new QLabel;
  row.number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  theme::AppTheme::setTextLook(row.number, theme::AppFonts::mono(kNumberSize),
                               theme::color(theme::fixed::kMuted));

  row.title = new components::ElidedLabel;

  auto* subtitle = new QWidget;
  auto* line = new QHBoxLayout(subtitle);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  row.icon = new components::ToolIcon(QString(), kToolIconSize);
  row.tool = new QLabel;
  row.tool->setTextFormat(Qt::PlainText); // the tool's name as the manager sent it
  row.details = new components::ElidedLabel;
  theme::AppTheme::setTextLook(row.details, theme::AppFonts::sans(kSubtitleSize),
                               theme::color(theme::fixed::kMuted));
  line->addWidget(row.icon, 0, Qt::AlignVCenter);
  line->addSpacing(kToolIconGap);
  line->addWidget(row.tool, 0, Qt::AlignVCenter);
  line->addWidget(row.details, 1, Qt::AlignVCenter);

  // The index is fixed into the click handler, so a slot made for index i always selects item i of
  // whatever list is current.
  row.tile = new components::CursorListTile(
      row.title, subtitle, row.number, [this, index] { select(index); }, rowsCanvas_);
  return row;
}

void TaskListView::fillRow(Row& row, int index) const {
  const models::TaskSummary& task = items_[static_cast<std::size_t>(index)];
  // The index counts across pages: index 0 on page index 1, with a page size of 80, shows 81.
  row.number->setText(QString::number(index + currentPage_ * kPageSize + 1));
  row.number->setFixedWidth(numberWidth_);
  row.title->setFullText(task.displayLabel());
  row.icon->setTool(task.sourceTool);
  row.tool->setText(task.sourceTool);
  theme::AppTheme::setTextLook(row.tool, theme::AppFonts::sans(kSubtitleSize, 600),
                               theme::color(components::ToolBrand::colorFor(task.sourceTool)));
  row.details->setFullText(detailsFor(task));
}

void TaskListView::measureRowHeight() {
  // Every row is one line of title over one line of subtitle: a sample row
  // gives the height of them all.
  Row probe = makeRow(-1);
  probe.number->setText(QStringLiteral("0"));
  probe.title->setFullText(QStringLiteral("0"));
  probe.tool->setText(QStringLiteral("0"));
  theme::AppTheme::setTextLook(probe.tool, theme::AppFonts::sans(kSubtitleSize, 600),
                               theme::color(theme::fixed::kMuted));
  probe.details->setFullText(QStringLiteral("0"));
  // Takes the larger of the two hints, so no row is squeezed below what its layout needs.
  rowHeight_ = std::max(probe.tile->sizeHint().height(), probe.tile->minimumSizeHint().height());
  delete probe.tile;
}

void TaskListView::buildVisibleRows() {
  // A row height of 0 would divide by zero below.
  if (items_.empty() || rowHeight_ <= 0) {
    return;
  }
  const int top = scroll_->verticalScrollBar()->value();
  const int bottom = top + scroll_->viewport()->height();
  const int last = static_cast<int>(items_.size()) - 1;
  // Example: with rows 40 pixels high, a scroll of 1000 and a viewport 400 high, rows 18 through
  // 41 are made. Near the top, (0-250)/40 truncates to -6 and is clamped to 0.
  const int from = std::clamp((top - kBuildAhead) / rowHeight_, 0, last);
  const int to = std::clamp((bottom + kBuildAhead) / rowHeight_, 0, last);
  for (int i = from; i <= to; ++i) {
    ensureRow(i);
  }
}

QWidget* TaskListView::ensureRow(int index) {
  // The index must lie within rows_. buildVisibleRows clamps its indices to ensure this.
  Row& row = rows_[static_cast<std::size_t>(index)];
  if (row.tile == nullptr) {
    row = makeRow(index);
    fillRow(row, index);
    // Placed as placeRows would place it, so a row made between two placeRows calls is already in
    // the right spot.
    row.tile->setGeometry(0, index * rowHeight_, rowsCanvas_->width(), rowHeight_);
    row.tile->show();
    // Registering the tile lets the keyboard focus reach this row.
    rowFocus_->setRow(index, row.tile);
  }
  return row.tile;
}

void TaskListView::placeRows() {
  // Only made rows move; unmade slots have no widget.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].tile != nullptr) {
      rows_[i].tile->setGeometry(0, static_cast<int>(i) * rowHeight_, rowsCanvas_->width(),
                                 rowHeight_);
    }
  }
}

bool TaskListView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == rowsCanvas_) {
      // A canvas resize changes the width every row takes, and may change how many rows are in
      // reach.
      placeRows();
      buildVisibleRows();
    } else if (watched == scroll_->viewport()) {
      // A taller viewport brings more rows into reach without any scroll.
      buildVisibleRows();
    }
  }
  // Resize events are only observed, never consumed, so the watched widgets still handle them.
  return QWidget::eventFilter(watched, event);
}

} // namespace screens::tasks
