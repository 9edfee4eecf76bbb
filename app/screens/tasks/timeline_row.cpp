/*
 * Builds one clickable row of a task's event timeline: a painted dot, fixed-width time and type
 * columns, a wrapping summary with an optional change-detail line, and a chevron. The row derives
 * from TappableRow, which handles the click. Each child widget is made transparent to the mouse,
 * so a press anywhere lands on the row itself. The getters return the labels' full text, not what
 * is displayed, and the row's own painting is limited to a rounded hover fill.
 */
#include "screens/tasks/timeline_row.h"

#include "components/elided_label.h"
#include "components/format.h"
#include "components/material_icon.h"
#include "models/task_timeline_event.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <limits>

namespace screens::tasks {
namespace {

constexpr QMargins kPadding{8, 6, 8, 6};
constexpr int kGap = 10;
constexpr int kDotSize = 8;
constexpr int kDotTop = 5; // lines the dot up with the first text line
constexpr qreal kDotOutline = 1.5;
constexpr int kChevronSize = 16;
constexpr int kDetailLines = 2;
constexpr int kRadius = 6; // of the hover fill, and so of the focus ring
constexpr qreal kTimeSize = 11;
constexpr qreal kTypeSize = 11;
constexpr int kTypeWeight = 500;
constexpr qreal kSummarySize = 13;
constexpr qreal kDetailSize = 12;

using theme::fixed::kMuted;

// A filled red dot for a retry signal, an outlined muted one otherwise.
class EventDot final : public QWidget {
public:
  explicit EventDot(bool retry) : retry_(retry) {
    // The widget is taller than the dot by kDotTop, so the dot drawn at that offset sits level
    // with the first text line while the column stays top-aligned.
    setFixedSize(kDotSize, kDotSize + kDotTop);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(0, kDotTop, kDotSize, kDotSize);
    if (retry_) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(theme::color(theme::fixed::kError));
      painter.drawEllipse(dot);
    } else {
      painter.setPen(QPen(theme::color(kMuted), kDotOutline));
      painter.setBrush(Qt::NoBrush);
      // Pulls the outline in by half its width (0.75), so the 1.5-wide stroke stays inside the 8
      // by 8 box instead of being cut off at the widget's edges.
      const qreal inset = kDotOutline / 2;
      painter.drawEllipse(dot.adjusted(inset, inset, -inset, -inset));
    }
  }

private:
  bool retry_;
};

components::ElidedLabel* elided(const QString& text, const QFont& font, QRgb color) {
  auto* label = new components::ElidedLabel;
  // Plain text, so markup characters in event text are shown as typed rather than interpreted.
  label->setTextFormat(Qt::PlainText);
  theme::AppTheme::setTextLook(label, font, theme::color(color));
  label->setFullText(text);
  // Clicks pass through the label to the row, so pressing on any text still opens the event.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QFont italic(QFont font) {
  font.setItalic(true);
  return font;
}

} // namespace

TimelineRow::TimelineRow(const models::TaskTimelineEvent& event, std::function<void()> onOpen,
                         QWidget* parent)
    : TappableRow(std::move(onOpen), kRadius, parent),
      accent_(event.isRetrySignal ? theme::fixed::kError : theme::fixed::kAccent),
      time_(elided(components::fmtTs(event.occurredAt), theme::AppFonts::mono(kTimeSize), kMuted)),
      type_(elided(event.eventType, theme::AppFonts::mono(kTypeSize, kTypeWeight), accent_)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kPadding);
  row->setSpacing(kGap);
  // Fixed widths keep the time and type columns aligned from row to row, whatever the length of
  // each row's text.
  time_->setFixedWidth(kTimeWidth);
  type_->setFixedWidth(kTypeWidth);
  row->addWidget(new EventDot(event.isRetrySignal), 0, Qt::AlignTop);
  row->addWidget(time_, 0, Qt::AlignTop);
  row->addWidget(type_, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // The whole summary, wrapped; a word too long for the row (a path) breaks.
  summary_ = elided(event.summary, theme::AppFonts::sans(kSummarySize), theme::fixed::kText);
  summary_->setMaxLines(std::numeric_limits<int>::max());
  texts->addWidget(summary_);
  const QString detail = event.modificationDetail();
  // The detail line is skipped when it is empty or only repeats the summary. detail_ then stays
  // null, which detailText reports as no value.
  if (!detail.isEmpty() && detail != event.summary) {
    detail_ = elided(detail, italic(theme::AppFonts::sans(kDetailSize)),
                     event.isRetrySignal ? theme::fixed::kError : theme::fixed::kViolet);
    detail_->setMaxLines(kDetailLines);
    texts->addWidget(detail_);
  }
  row->addLayout(texts, 1);
  auto* chevron = new components::MaterialIcon(QStringLiteral("chevron_right"), kChevronSize,
                                               theme::color(kMuted));
  // Transparent like the other children, so the chevron never takes the click itself.
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chevron, 0, Qt::AlignTop);
}

QString TimelineRow::timeText() const {
  return time_->fullText();
}

QString TimelineRow::typeText() const {
  return type_->fullText();
}

QString TimelineRow::summaryText() const {
  return summary_->fullText();
}

std::optional<QString> TimelineRow::detailText() const {
  if (detail_ == nullptr) {
    return std::nullopt;
  }
  return detail_->fullText();
}

void TimelineRow::paintEvent(QPaintEvent* /*event*/) {
  // Without hover the row paints nothing and leaves the parent's background showing.
  if (!isHovered()) {
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme::color(theme::fixed::kNavHoverFill));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

} // namespace screens::tasks
