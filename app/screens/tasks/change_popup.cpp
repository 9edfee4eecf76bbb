/*
 * Shows one task timeline event over its parent window. The overlay fills the window, paints a
 * backdrop and draws a centred rounded card under the card widget. The card holds a header strip
 * (icon, event type, time, close button) and a scrolling body of labelled fields: the summary and
 * each payload key. open() builds, sizes, shows and focuses it, and place() sizes the card from
 * its widest text within the window's limits. The event filter on the window reruns place() on
 * each resize. Escape, the close button and a press outside the card all end in dismiss(). Retry
 * signals get their own header fill and accent colour.
 */
#include "screens/tasks/change_popup.h"

#include "components/format.h"
#include "components/icon_button.h"
#include "components/material_icon.h"
#include "components/plain_tool_tip.h"
#include "components/scroll_area.h"
#include "components/selectable_text.h"
#include "models/task_timeline_event.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace screens::tasks {
namespace {

constexpr int kWindowMargin = 24; // the card keeps this far from the window's edges
constexpr int kMinWidth = 320;
constexpr int kRadius = 8;
constexpr QMargins kHeaderPadding{14, 10, 8, 10};
constexpr int kHeaderGap = 10;
constexpr int kHeaderIconSize = 20;
constexpr int kCloseIconSize = 18;
constexpr int kCloseButtonSize = 28;
constexpr int kBodyPadding = 16;
constexpr int kFieldGap = 14;
constexpr int kLabelGap = 4;
constexpr int kBoxPadding = 10;
constexpr int kBoxRadius = 6;
constexpr int kSummaryBoxMaxHeight = 200;
// Width kept for the body's vertical scroll bar: it is added to the card's natural width and taken
// off again before the body's height is asked for.
constexpr int kScrollBarRoom = 8;
constexpr qreal kValueSize = 12;
constexpr qreal kBoxedValueSize = 11;
// Line-height factor given to boxed text only; one-line values keep the default.
constexpr qreal kBoxedLineHeight = 1.4;

using theme::fixed::kMuted;
using theme::fixed::kText;

QLabel* caption(const QString& text) {
  auto* label = new QLabel(text);
  // Plain text, so payload keys holding markup characters show as written.
  label->setTextFormat(Qt::PlainText);
  theme::AppTheme::setTextLook(label, theme::AppFonts::sans(9, 700, 0.4), theme::color(kMuted));
  return label;
}

// The strip across the card's top: its fill follows the card's rounded corners.
class HeaderStrip final : public QWidget {
public:
  explicit HeaderStrip(QRgb fill) : fill_(fill) {}

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The shape is stretched kRadius below the strip, and the clip cuts that part off. Only the
    // top corners come out rounded: a 300×40 strip fills a 300×48 rounded shape whose bottom 8
    // rows are clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, kRadius), kRadius, kRadius);
    painter.setClipRect(rect());
    painter.fillPath(shape, theme::color(fill_));
    // A one-pixel divider along the strip's last row separates it from the body.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), theme::color(theme::fixed::kDivider));
  }

private:
  QRgb fill_;
};

// A value too long to read on one line, in a framed box.
class ValueBox final : public QWidget {
public:
  explicit ValueBox(QWidget* text) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kBoxPadding, kBoxPadding, kBoxPadding, kBoxPadding);
    column->addWidget(text);
  }

protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::color(theme::fixed::kDivider), 1));
    painter.setBrush(theme::color(theme::fixed::kNoticeFill));
    // The half-pixel inset puts the one-pixel pen on whole pixels inside the widget, instead of
    // half of it being clipped at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius, kBoxRadius);
  }
};

} // namespace

// The popup is a child of `window` and deletes itself in dismiss(); callers must not delete it.
// place() runs before show() so the first frame is already sized, and setFocus() lets Escape reach
// keyPressEvent.
ChangePopup* ChangePopup::open(QWidget* window, const models::TaskTimelineEvent& event) {
  auto* popup = new ChangePopup(event, window);
  popup->place();
  popup->show();
  popup->raise();
  popup->setFocus();
  return popup;
}

ChangePopup::ChangePopup(const models::TaskTimelineEvent& event, QWidget* window)
    : QWidget(window),
      headerFill_(event.isRetrySignal ? theme::fixed::kRetryFill : theme::fixed::kNoticeFill) {
  setObjectName(QStringLiteral("changePopup"));
  setFocusPolicy(Qt::StrongFocus);
  const QRgb accent = event.isRetrySignal ? theme::fixed::kError : theme::fixed::kAccent;
  card_ = new QWidget(this);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = header(event, accent);
  column->addWidget(header_);
  column->addWidget(body(event), 1);
  // Only Resize events are acted on in eventFilter; this keeps the overlay covering the window and
  // the card centred as the window changes.
  window->installEventFilter(this);
}

QWidget* ChangePopup::header(const models::TaskTimelineEvent& event, QRgb accent) {
  auto* strip = new HeaderStrip(headerFill_);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(kHeaderPadding);
  row->setSpacing(kHeaderGap);
  row->addWidget(new components::MaterialIcon(event.isRetrySignal ? QStringLiteral("warning")
                                                                  : QStringLiteral("info"),
                                              kHeaderIconSize, theme::color(accent)));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* type = new QLabel(event.eventType);
  type->setTextFormat(Qt::PlainText);
  theme::AppTheme::setTextLook(type, theme::AppFonts::mono(13, 700), theme::color(accent));
  auto* time = new QLabel(components::fmtTs(event.occurredAt));
  time->setTextFormat(Qt::PlainText);
  theme::AppTheme::setTextLook(time, theme::AppFonts::mono(11), theme::color(kMuted));
  titles->addWidget(type);
  titles->addWidget(time);
  row->addLayout(titles, 1);
  close_ = components::iconButton(u"close", kCloseIconSize, kCloseButtonSize,
                                  theme::color(theme::fixed::kSecondaryText));
  components::setPlainToolTip(close_, QStringLiteral("Close"));
  connect(close_, &QPushButton::clicked, this, [this] { dismiss(); });
  row->addWidget(close_, 0, Qt::AlignTop);
  return strip;
}

QWidget* ChangePopup::body(const models::TaskTimelineEvent& event) {
  // Kept as a member because place() needs its heightForWidth; the scroll area wrapping it is what
  // goes in the card.
  bodyContent_ = new QWidget;
  auto* column = new QVBoxLayout(bodyContent_);
  column->setContentsMargins(kBodyPadding, kBodyPadding, kBodyPadding, kBodyPadding);
  column->setSpacing(kFieldGap);
  if (!event.summary.isEmpty()) {
    addField(column, QStringLiteral("Summary").toUpper(), event.summary, kSummaryBoxMaxHeight);
  }
  // An event with no payload shows a fixed note instead of fields; a non-empty summary still
  // appears above it.
  if (event.payload.empty()) {
    emptyText_ = QStringLiteral("No additional details available for this event.");
    auto* empty = new QLabel(emptyText_);
    empty->setWordWrap(true);
    theme::AppTheme::setTextLook(empty, theme::AppFonts::sans(13), theme::color(kMuted));
    column->addWidget(empty);
  } else {
    for (const auto& [key, value] : event.payload.items()) {
      // A limit of 0 leaves payload boxes uncapped: they grow, and the whole body scrolls instead.
      addField(column, models::json::toQString(key), models::json::plainText(value), 0);
    }
  }
  column->addStretch(1);
  return components::transparentScrollArea(bodyContent_, Qt::Vertical);
}

void ChangePopup::addField(QVBoxLayout* column, const QString& label, const QString& value,
                           int boxHeightLimit) {
  // Length is counted in QString units. Values longer than kPlainLimit go in a framed box with
  // smaller text, and shorter ones stay on a plain line.
  const bool boxed = value.size() > kPlainLimit;
  fields_.push_back({label, value, boxed});
  auto* field = new QVBoxLayout;
  field->setSpacing(kLabelGap);
  field->addWidget(caption(label));
  if (!boxed) {
    field->addWidget(
        new components::SelectableText(value, theme::AppFonts::mono(kValueSize), kText));
  } else {
    auto* text = new components::SelectableText(value, theme::AppFonts::mono(kBoxedValueSize),
                                                kText, kBoxedLineHeight);
    if (boxHeightLimit > 0) {
      // The box stops growing; the text scrolls inside it.
      text->setMaximumHeight(boxHeightLimit - 2 * kBoxPadding);
    }
    field->addWidget(new ValueBox(text));
  }
  column->addLayout(field);
}

void ChangePopup::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  // Room is the window less a margin on each side, never below 0. A 600-wide window leaves 552.
  const int roomWidth = std::max(0, window->width() - 2 * kWindowMargin);
  const int roomHeight = std::max(0, window->height() - 2 * kWindowMargin);
  // As wide as the longest text wants, within the limits.
  int natural = kMinWidth;
  // The search covers the header's labels and the captions as well as the values, so a long event
  // type or key can widen the card.
  for (const QLabel* label : card_->findChildren<QLabel*>()) {
    natural = std::max(natural, label->sizeHint().width());
  }
  for (const components::SelectableText* text :
       card_->findChildren<components::SelectableText*>()) {
    natural = std::max(natural, text->naturalWidth());
  }
  // For example, a widest text of 400 gives 400 + 2 × 16 + 8 = 440. In a 600-wide window the card
  // is then 440 wide, unless kMaxWidth is smaller.
  natural += 2 * kBodyPadding + kScrollBarRoom;
  const int width = std::min({natural, kMaxWidth, roomWidth});
  card_->setFixedWidth(width);
  // The header's hint plus the body's height at the width its text actually gets. Whatever exceeds
  // kMaxHeight or the room scrolls inside the body.
  const int wanted =
      header_->sizeHint().height() + bodyContent_->heightForWidth(width - kScrollBarRoom);
  const int height = std::min({wanted, kMaxHeight, roomHeight});
  card_->setFixedHeight(height);
  // Integer division centres the card within the overlay, which has the window's size.
  card_->move((this->width() - width) / 2, (this->height() - height) / 2);
}

bool ChangePopup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void ChangePopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ChangePopup::mousePressEvent(QMouseEvent* event) {
  // A press on the card's own background reaches here in this widget's coordinates and lies inside
  // the card, so it is ignored. Only presses on the backdrop close the popup.
  if (!card_->geometry().contains(event->position().toPoint())) {
    dismiss();
  }
}

void ChangePopup::dismiss() {
  // Gone from sight at once; deleted once the event that closed it is done.
  hide();
  // Deleting at once would destroy the close button while its clicked signal is still being
  // delivered.
  deleteLater();
}

void ChangePopup::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The backdrop covers the whole window behind the card.
  painter.fillRect(rect(), theme::color(theme::fixed::kBackdrop));
  painter.setPen(QPen(theme::color(theme::fixed::kDivider), 1));
  painter.setBrush(theme::color(theme::fixed::kCanvas));
  // The card's shape grows by half a pixel each way, so its one-pixel border sits on the card
  // widget's outer edge rather than inside its content.
  painter.drawRoundedRect(QRectF(card_->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5), kRadius,
                          kRadius);
}

} // namespace screens::tasks
