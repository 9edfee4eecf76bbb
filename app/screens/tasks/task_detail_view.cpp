/*
 * Shows one task, driven by the task detail query for its id. The view listens to that query, and
 * every change re-runs render, which hands the query's state to the QueryViews helper with
 * showDetail as the callback for a loaded detail. The helper's retry action invalidates the same
 * query. showDetail builds the content widgets on its first call. On every call it refills the
 * header, rebuilds all fact chips, shows either the empty text or the waterfall and timeline
 * panels, and replaces every timeline row. A row's click opens a ChangePopup over the window for
 * the matching event in events_.
 */
#include "screens/tasks/task_detail_view.h"

#include "components/captioned_value.h"
#include "components/charts/session_waterfall_chart.h"
#include "components/cursor_panel.h"
#include "components/elided_label.h"
#include "components/flow_layout.h"
#include "components/format.h"
#include "components/icon_button.h"
#include "components/plain_tool_tip.h"
#include "components/row_focus_group.h"
#include "components/scroll_area.h"
#include "components/tool_brand.h"
#include "components/tool_icon.h"
#include "providers/app_providers.h"
#include "screens/tasks/change_popup.h"
#include "screens/tasks/timeline_row.h"
#include "state/container.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace screens::tasks {
namespace {

constexpr int kHeaderHeight = 35;
constexpr QMargins kHeaderPadding{6, 0, 12, 0};
constexpr int kHeaderGap = 8;
constexpr int kBackIconSize = 18;
constexpr int kBackButtonSize = 28;
constexpr int kToolIconSize = 14;
constexpr qreal kHeaderTitleSize = 13;
constexpr qreal kHeaderMonoSize = 11;
constexpr int kPagePadding = 16;
constexpr int kPanelGap = 12;
constexpr int kPanelPadding = 12;
constexpr int kChipGapAcross = 24;
constexpr int kChipGapDown = 12;
constexpr qreal kChipValueSize = 12;

// The body of a titled panel, with the panel's padding around it.
QWidget* padded(QLayout* content) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
  column->setSpacing(0);
  column->addLayout(content);
  return body;
}

// The dark strip across the top of the task.
class HeaderBar final : public QWidget {
public:
  // Only the height is fixed; the width comes from the outer column.
  HeaderBar() { setFixedHeight(kHeaderHeight); }

protected:
  // A plain QWidget paints no background of its own, so the strip fills its whole rect with the
  // canvas colour here.
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.fillRect(rect(), theme::color(theme::fixed::kCanvas));
  }
};

} // namespace

// The subscription is kept in detail_ so updates call render for as long as the view lives. render
// is also called at once so the query's current state is shown without waiting for a change.
TaskDetailView::TaskDetailView(state::Container& scope, QString taskId,
                               std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), scope_(scope), taskId_(std::move(taskId)), onBack_(std::move(onBack)),
      views_(this, [this] { scope_.invalidate(providers::taskDetailProvider(taskId_)); }) {
  setObjectName(QStringLiteral("TaskDetailView"));
  detail_ = scope_.listen(providers::taskDetailProvider(taskId_), [this] { render(); });
  render();
}

TaskDetailView::~TaskDetailView() = default;

// The detail is read fresh on each call, and views_ decides between loading, error and content.
void TaskDetailView::render() {
  views_.follow(scope_.read(providers::taskDetailProvider(taskId_)),
                [this](const models::TaskDetail& detail) { showDetail(detail); });
}

// All the content members stay null until this runs, which is why the header getters below check
// for null.
void TaskDetailView::buildContent() {
  content_ = new QWidget;
  auto* outer = new QVBoxLayout(content_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* header = new HeaderBar;
  auto* bar = new QHBoxLayout(header);
  bar->setContentsMargins(kHeaderPadding);
  bar->setSpacing(kHeaderGap);
  // An empty onBack_ is skipped rather than called, since calling an empty std::function throws.
  auto* back = components::iconButton(u"arrow_back", kBackIconSize, kBackButtonSize,
                                      theme::color(theme::fixed::kText));
  components::setPlainToolTip(back, QStringLiteral("Back to tasks"));
  connect(back, &QPushButton::clicked, this, [this] {
    if (onBack_) {
      onBack_();
    }
  });
  back_ = back;
  title_ = new components::ElidedLabel;
  title_->setTextFormat(Qt::PlainText);
  theme::AppTheme::setTextLook(title_, theme::AppFonts::sans(kHeaderTitleSize, 600),
                               theme::color(theme::fixed::kText));
  toolIcon_ = new components::ToolIcon(QString(), kToolIconSize);
  tool_ = new QLabel;
  tool_->setTextFormat(Qt::PlainText);
  facts_ = new QLabel;
  facts_->setTextFormat(Qt::PlainText);
  theme::AppTheme::setTextLook(facts_, theme::AppFonts::mono(kHeaderMonoSize),
                               theme::color(theme::fixed::kMuted));
  bar->addWidget(back_);
  bar->addWidget(title_, 1);
  bar->addWidget(toolIcon_);
  bar->addWidget(tool_);
  bar->addWidget(facts_);
  outer->addWidget(header);

  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
  column->setSpacing(kPanelGap);
  // The chips wrap onto further lines when the panel is narrow, with 24 pixels between chips
  // across and 12 between lines.
  chips_ = new components::FlowLayout(kChipGapAcross, kChipGapDown);
  column->addWidget(new components::CursorPanel(QStringLiteral("Task info"), padded(chips_)));

  // Shown in place of both panels when the task has no events; showDetail switches between them.
  emptyTimeline_ = new QLabel(
      QStringLiteral("No events yet — task is still active or no telemetry was recorded."));
  emptyTimeline_->setAlignment(Qt::AlignCenter);
  emptyTimeline_->setWordWrap(true);
  theme::AppTheme::setTextLook(emptyTimeline_, theme::AppFonts::sans(13),
                               theme::color(theme::fixed::kMuted));
  column->addWidget(emptyTimeline_);

  waterfall_ = new components::charts::SessionWaterfallChart;
  auto* waterfallBody = new QVBoxLayout;
  waterfallBody->addWidget(waterfall_);
  waterfallPanel_ =
      new components::CursorPanel(QStringLiteral("Session waterfall"), padded(waterfallBody));
  column->addWidget(waterfallPanel_);

  timelineColumn_ = new QVBoxLayout;
  timelineColumn_->setSpacing(0);
  timelinePanel_ =
      new components::CursorPanel(QStringLiteral("Event timeline"), padded(timelineColumn_));
  column->addWidget(timelinePanel_);
  column->addStretch(1);
  // No row maker is given, since showDetail makes every row up front and registers each one with
  // setRow.
  rowFocus_ = new components::RowFocusGroup(nullptr, this);
  auto* scroll = components::transparentScrollArea(page, Qt::Vertical);
  // What the keyboard can reach in it is scrolled into view when it is reached.
  scroll->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(scroll, 1);
}

void TaskDetailView::showDetail(const models::TaskDetail& detail) {
  // Content is built lazily here, so a view that only ever shows loading or an error builds none
  // of it.
  if (content_ == nullptr) {
    buildContent();
  }
  title_->setFullText(detail.displayLabel());
  toolIcon_->setTool(detail.sourceTool);
  tool_->setText(detail.sourceTool);
  theme::AppTheme::setTextLook(tool_, theme::AppFonts::mono(kHeaderMonoSize, 600),
                               theme::color(components::ToolBrand::colorFor(detail.sourceTool)));
  // For status "done" with 2 retries this reads " · done · r=2", placed after the tool name.
  facts_->setText(QStringLiteral(" · ") + detail.status + QStringLiteral(" · r=") +
                  QString::number(detail.retryCount));

  // The facts: four always, the others only when the task has them.
  std::vector<std::pair<QString, QString>> chips{
      {QStringLiteral("Status"), detail.status},
      {QStringLiteral("Retries"), QString::number(detail.retryCount)},
      {QStringLiteral("Input tokens"), QString::number(detail.inputTokens)},
      {QStringLiteral("Output tokens"), QString::number(detail.outputTokens)},
  };
  // Adds a chip only when the value is present, so there are between four and nine chips. Time
  // values are formatted by fmtTs and other values are shown as they are.
  const auto optional = [&](const char* label, const std::optional<QString>& value, bool time) {
    if (value) {
      chips.emplace_back(QString::fromLatin1(label), time ? components::fmtTs(value) : *value);
    }
  };
  optional("Project", detail.projectRoot, false);
  optional("Repo", detail.repoName, false);
  optional("Branch", detail.gitBranch, false);
  optional("Started", detail.startedAt, true);
  optional("Ended", detail.endedAt, true);
  // takeAt hands each item to the caller, so both the chip widget and its layout item are deleted;
  // the loop ends when takeAt(0) returns null on the empty layout.
  while (QLayoutItem* item = chips_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // These pointers were deleted just above, and metaChips reads this list, so it is refilled only
  // with the new chips.
  chipViews_.clear();
  for (const auto& [label, value] : chips) {
    auto* chip = new components::CaptionedValue(label, theme::AppFonts::mono(kChipValueSize));
    chip->setValue(value);
    chipViews_.push_back(chip);
    chips_->addWidget(chip);
  }

  const bool empty = detail.timeline.empty();
  emptyTimeline_->setVisible(empty);
  waterfallPanel_->setVisible(!empty);
  timelinePanel_->setVisible(!empty);
  // The chart is given the events even when its panel is hidden, so it never holds an older task's
  // timeline.
  waterfall_->setEvents(detail.timeline);
  for (TimelineRow* row : rows_) {
    timelineColumn_->removeWidget(row);
    // deleteLater defers destruction to the event loop, so a row survives if this runs while one
    // of its own handlers is still on the stack.
    row->deleteLater();
  }
  rows_.clear();
  // The count goes to zero and then to the new size, and every index is registered again below.
  rowFocus_->setRowCount(0);
  // Each row's click looks up events_[index] at click time, so events_ is replaced only here,
  // right after the old rows have been removed.
  events_ = detail.timeline;
  rowFocus_->setRowCount(static_cast<int>(events_.size()));
  for (std::size_t index = 0; index < events_.size(); ++index) {
    // In the order received: the manager's order is the timeline's.
    rows_.push_back(
        new TimelineRow(events_[index], [this, index] { showChangePopup(events_[index]); }));
    timelineColumn_->addWidget(rows_.back());
    rowFocus_->setRow(static_cast<int>(index), rows_.back());
  }
  views_.show(content_);
}

void TaskDetailView::showChangePopup(const models::TaskTimelineEvent& event) {
  // The popup is given the top-level window, so it covers the whole window rather than just this
  // view.
  ChangePopup::open(window(), event);
}

QString TaskDetailView::headerTitle() const {
  // Empty until the content has been built for the first time.
  return title_ != nullptr ? title_->fullText() : QString();
}

QString TaskDetailView::headerTool() const {
  return tool_ != nullptr ? tool_->text() : QString();
}

QString TaskDetailView::headerFacts() const {
  return facts_ != nullptr ? facts_->text() : QString();
}

std::vector<std::pair<QString, QString>> TaskDetailView::metaChips() const {
  std::vector<std::pair<QString, QString>> texts;
  for (const components::CaptionedValue* chip : chipViews_) {
    texts.emplace_back(chip->caption(), chip->value());
  }
  return texts;
}

QString TaskDetailView::emptyTimelineText() const {
  // Empty while the timeline has events, because showDetail hides the label then.
  return emptyTimeline_ != nullptr && !emptyTimeline_->isHidden() ? emptyTimeline_->text()
                                                                  : QString();
}

} // namespace screens::tasks
