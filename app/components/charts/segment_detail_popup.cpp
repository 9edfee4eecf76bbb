/*
 * Builds a short-lived card describing one waterfall segment. It is placed over the window at the
 * tap point and removed by a timer after kLifetimeMs. The private constructor stacks plain-text
 * labels in a fixed-size layout whose margins include room for a shadow. paintEvent then draws the
 * shadow, the card fill and a left accent strip in the segment's colour inside that margin.
 * showOver is the only way to create one.
 */
#include "components/charts/segment_detail_popup.h"

#include "components/charts/chart_utils.h"
#include "components/clamped_text.h"
#include "models/task_timeline_event.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace components::charts {
namespace {

constexpr int kAccentWidth = 3;
// The left padding leaves room for the 3-pixel accent strip plus 10 pixels.
constexpr QMargins kPadding{kAccentWidth + 10, 8, 10, 8};
constexpr int kShadowMargin = 12; // room for the shadow around the card
constexpr QPointF kShadowOffset{0, 2};
constexpr qreal kShadowBlur = 8;
constexpr qreal kShadowOpacity = 0.45;
constexpr int kSummaryLines = 3;
constexpr int kDetailLines = 2;
// That is 220 − 13 − 10 = 197 pixels for the text.
constexpr int kTextWidth = SegmentDetailPopup::kMaxWidth - kPadding.left() - kPadding.right();
constexpr qsizetype kDetailLimit = 60;

using models::json::payloadText;
using models::json::payloadValue;

// Plain text format makes a summary or detail containing markup show literally.
QLabel* line(const QString& text, const QFont& font, QRgb color) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("detailLine"));
  label->setTextFormat(Qt::PlainText);
  theme::AppTheme::setTextLook(label, font, theme::color(color));
  return label;
}

QFont italic(QFont font) {
  font.setItalic(true);
  return font;
}

} // namespace

SegmentDetailPopup* SegmentDetailPopup::showOver(QWidget* window, QPoint windowPos,
                                                 const SessionSegment& segment) {
  auto* popup = new SegmentDetailPopup(segment, window);
  // With a window too small for the ranges, the lower limit wins.
  const int left = std::max(kMinLeft, std::min(windowPos.x(), window->width() - kMaxWidth));
  const int top = std::max(kMinTop, std::min(windowPos.y(), window->height() - kBottomRoom));
  // The widget is shifted by the shadow margin so that the card itself, not its shadow, lands at
  // the chosen corner.
  popup->move(left - kShadowMargin, top - kShadowMargin);
  popup->show();
  popup->raise();
  // deleteLater runs on the popup after the delay whatever happens to the chart. Being a child of
  // the window, it also goes with the window.
  QTimer::singleShot(kLifetimeMs, popup, &QObject::deleteLater);
  return popup;
}

SegmentDetailPopup::SegmentDetailPopup(const SessionSegment& segment, QWidget* window)
    : QWidget(window), accent_(eventTypeColor(segment.eventType, segment.isRetry)) {
  setObjectName(QStringLiteral("segmentDetailPopup"));
  // A translucent background leaves the shadow margin see-through outside the painted card.
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding +
                             QMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin));
  column->setSpacing(0);
  // A fixed-size constraint makes the popup take exactly its layout's size hint, which adjustSize
  // below applies.
  column->setSizeConstraint(QLayout::SetFixedSize);

  const QRgb slate = theme::chart::kSlate;
  column->addWidget(line(segment.eventType, theme::AppFonts::systemMono(12, 700), accent_));
  column->addSpacing(4);
  column->addWidget(line(clockTime(segment.start) + QStringLiteral(" → ") + clockTime(segment.end),
                         theme::AppFonts::systemMono(10), slate));
  column->addSpacing(2);
  column->addWidget(line(QStringLiteral("Duration: ") + formatDurationMs(segment.durationMs),
                         theme::AppFonts::systemMono(10), slate));
  // The summary is left out when it is empty or only repeats the event type.
  if (!segment.summary.isEmpty() && segment.summary != segment.eventType) {
    const QFont font = theme::AppFonts::sans(11);
    column->addSpacing(4);
    column->addWidget(line(clampToLines(segment.summary, font, kTextWidth, kSummaryLines), font,
                           theme::chart::kLight));
  }
  if (!segment.payload.empty()) {
    const QFont font = italic(theme::AppFonts::sans(10));
    // An empty detail still takes its line, so the popup's shape does not
    // depend on which keys the payload happened to hold.
    const QString detail = clampToLines(changeDetail(segment), font, kTextWidth, kDetailLines);
    column->addSpacing(4);
    QLabel* label = line(detail.isEmpty() ? QStringLiteral(" ") : detail, font,
                         segment.isRetry ? theme::chart::kRed : theme::chart::kViolet);
    column->addWidget(label);
  }
  // Each line is at most as wide as the text room; the card is as wide as
  // its widest line.
  for (QLabel* label : findChildren<QLabel*>()) {
    // Capping every label's width caps the card's width at 197 plus padding.
    label->setMaximumWidth(kTextWidth);
  }
  adjustSize();
}

QStringList SegmentDetailPopup::lines() const {
  QStringList texts;
  for (const QLabel* label : findChildren<QLabel*>()) {
    texts << label->text();
  }
  return texts;
}

QRect SegmentDetailPopup::card() const {
  // geometry() is in the parent's coordinates, and the parent is the window passed to showOver.
  return geometry().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

QString SegmentDetailPopup::clockTime(const QDateTime& time) {
  // The time is converted to local time first, so an instant stored in UTC shows on the local
  // clock.
  return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

void SegmentDetailPopup::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRectF card =
      QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
  // The shadow is black at 45% opacity, offset 2 pixels down with an 8-pixel blur, rendered at the
  // screen's pixel ratio.
  shadow_.paint(painter, card, 0, theme::withOpacity(0xFF000000, kShadowOpacity), kShadowOffset,
                kShadowBlur, devicePixelRatioF());
  painter.fillRect(card, theme::color(theme::chart::kPopupFill));
  painter.fillRect(QRectF(card.left(), card.top(), kAccentWidth, card.height()),
                   theme::color(accent_));
}

// Known event types get fixed wording. Any other type falls back to the payload's plain text
// shortened to kDetailLimit characters.
QString SegmentDetailPopup::changeDetail(const SessionSegment& segment) {
  const models::json::Json& p = segment.payload;
  const QString& type = segment.eventType;
  if (type == QLatin1String("EDIT")) {
    // An empty note falls through to the file name, and then to the generic text.
    if (const auto note = payloadText(p, "note"); note && !note->isEmpty()) {
      return *note;
    }
    if (const auto file = payloadText(p, "file")) {
      return QStringLiteral("Modified ") + *file;
    }
    return QStringLiteral("Code edit");
  }
  if (type == QLatin1String("TEST_FAIL")) {
    if (const auto test = payloadText(p, "test")) {
      return QStringLiteral("Failed: ") + *test;
    }
    return QStringLiteral("Test failure");
  }
  if (type == QLatin1String("DIFF_REJECTED")) {
    return QStringLiteral("Diff rejected");
  }
  if (type == QLatin1String("COMPACTION")) {
    return QStringLiteral("Context compacted");
  }
  if (type == QLatin1String("SUBAGENT")) {
    if (const auto name = payloadText(p, "name")) {
      return QStringLiteral("Subagent: ") + *name;
    }
    return {};
  }
  if (type == QLatin1String("TOOL_USAGE")) {
    const auto commands = payloadValue(p, "runCommands");
    const auto files = payloadValue(p, "readFiles");
    // When only one count is present, the other shows "?", for example "Ran 3 cmds, read ? files".
    if (!commands && !files) {
      return {};
    }
    return QStringLiteral("Ran ") + commands.value_or(QStringLiteral("?")) +
           QStringLiteral(" cmds, read ") + files.value_or(QStringLiteral("?")) +
           QStringLiteral(" files");
  }
  return models::TaskTimelineEvent::shorten(models::json::plainText(p), kDetailLimit);
}

} // namespace components::charts
