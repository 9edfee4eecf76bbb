/*
 * Lays a question over a whole window. `open` builds the overlay, notes which widget had focus,
 * sizes the card with `place` and shows it. The overlay paints the dimmed backdrop and the card's
 * rounded shape, and keeps keyboard focus cycling between its two buttons. A button click, Escape
 * or a press beside the card all lead to `finish`, which runs once, hands focus back, emits
 * `answered` or `dismissed` and schedules deletion. Window resizes reach `place` through the event
 * filter installed in the constructor.
 */
#include "components/confirm_dialog.h"

#include "components/plain_label.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace components {
namespace {

constexpr int kRadius = 20;
constexpr int kPadding = 24;
constexpr int kTitleGap = 12;   // between the title and the content
constexpr int kActionsGap = 24; // between the content and the buttons
constexpr int kButtonGap = 8;
constexpr qreal kTitleSize = 18;
constexpr int kTitleWeight = 600;
constexpr qreal kContentSize = 13;
constexpr qreal kButtonSize = 13;
constexpr int kButtonWeight = 600;
constexpr int kButtonPaddingY = 8;
constexpr int kButtonPaddingX = 12;
constexpr qreal kHoverOpacity = 0.12;
constexpr qreal kPressedOpacity = 0.2;

// A flat button whose label is in its colour, tinted with it under the pointer
// or while it has the keyboard focus.
QPushButton* textButton(const QString& text, QRgb color) {
  auto* button = new QPushButton(text);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  // Not an auto-default button, so Enter pressed in the dialog does not click it; see
  // keyPressEvent.
  button->setAutoDefault(false);
  // Hover and focus share one tint, so the keyboard user sees which button is current; the last
  // arg call fills %7 and %8 together.
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                     "border-radius: %2px; padding: %3px %4px; font-size: %5px; "
                     "font-weight: %6; }"
                     "QPushButton:hover, QPushButton:focus { background: %7; }"
                     "QPushButton:pressed { background: %8; }")
          .arg(theme::AppTheme::css(color))
          .arg(theme::metrics::kControlRadius)
          .arg(kButtonPaddingY)
          .arg(kButtonPaddingX)
          .arg(kButtonSize)
          .arg(kButtonWeight)
          .arg(theme::AppTheme::css(theme::withOpacity(color, kHoverOpacity)),
               theme::AppTheme::css(theme::withOpacity(color, kPressedOpacity))));
  return button;
}

// The widest line's width with no wrapping; an empty text gives 0.
int longestLine(const QString& text, const QFont& font) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  return widest;
}

} // namespace

// Example: a natural width of 350 in a 300-wide window leaves 300 - 48 = 252 of room, so the card
// becomes 252. A natural width of 200 in a 1000-wide window is raised to 280. The room never goes
// below 0.
int confirmCardWidth(int naturalWidth, int windowWidth) {
  const int room = std::max(0, windowWidth - 2 * ConfirmDialog::kWindowMargin);
  return std::min(std::clamp(naturalWidth, ConfirmDialog::kMinWidth, ConfirmDialog::kMaxWidth),
                  room);
}

ConfirmDialog* ConfirmDialog::open(QWidget* window, const ConfirmDialogText& text) {
  auto* dialog = new ConfirmDialog(window, text);
  // Taken before setFocus below moves focus into the dialog, so finish can give it back.
  dialog->focusBefore_ = QApplication::focusWidget();
  dialog->place();
  dialog->show();
  dialog->raise();
  dialog->setFocus(Qt::OtherFocusReason);
  return dialog;
}

ConfirmDialog::ConfirmDialog(QWidget* window, const ConfirmDialogText& text)
    : QWidget(window), card_(new QWidget(this)),
      title_(plainLabel(text.title, theme::AppFonts::sans(kTitleSize, kTitleWeight),
                        theme::color(theme::fixed::kText), true)),
      content_(plainLabel(text.content, theme::AppFonts::sans(kContentSize),
                          theme::color(theme::fixed::kMuted), true)),
      cancel_(textButton(text.cancelLabel, theme::fixed::kAccent)),
      confirm_(textButton(text.confirmLabel, text.confirmColor)) {
  setObjectName(QStringLiteral("confirmDialog"));
  setFocusPolicy(Qt::StrongFocus);

  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(0);
  column->addWidget(title_);
  // Without content the gap is skipped too. The label is parented to the card so it is still
  // deleted with it, but it is never shown.
  if (!text.content.isEmpty()) {
    column->addSpacing(kTitleGap);
    column->addWidget(content_);
  } else {
    content_->setParent(card_);
    content_->hide();
  }
  column->addSpacing(kActionsGap);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(kButtonGap);
  actions->addStretch(1);
  actions->addWidget(cancel_);
  actions->addWidget(confirm_);
  column->addLayout(actions);

  connect(cancel_, &QPushButton::clicked, this, [this] { finish(false); });
  connect(confirm_, &QPushButton::clicked, this, [this] { finish(true); });

  // The card's width before clamping: the widest of the unwrapped title, the unwrapped content and
  // the two buttons side by side, plus the padding on both sides.
  naturalWidth_ =
      std::max({longestLine(text.title, title_->font()),
                longestLine(text.content, content_->font()),
                cancel_->sizeHint().width() + kButtonGap + confirm_->sizeHint().width()}) +
      2 * kPadding;
  window->installEventFilter(this);
}

void ConfirmDialog::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  const int width = confirmCardWidth(naturalWidth_, window->width());
  QLayout* column = card_->layout();
  // Wrapping labels make the height depend on the width, so the height is asked for at the chosen
  // width. The result is capped to the window's height minus both margins.
  const int wanted =
      column->hasHeightForWidth() ? column->heightForWidth(width) : column->sizeHint().height();
  const int height = std::min(wanted, std::max(0, window->height() - 2 * kWindowMargin));
  card_->setFixedSize(width, height);
  // Centred: a 400 by 180 card in an 800 by 600 window goes to (200, 210).
  card_->move((window->width() - width) / 2, (window->height() - height) / 2);
}

void ConfirmDialog::finish(std::optional<bool> answer) {
  // A second call, such as Escape right after a button, is ignored, so only one answer is ever
  // emitted.
  if (finished_) {
    return;
  }
  finished_ = true;
  // Gone from sight at once; deleted once the event that closed it is done.
  hide();
  if (focusBefore_ != nullptr) {
    focusBefore_->setFocus(Qt::OtherFocusReason);
  }
  // Guards the deleteLater below against a receiver that deleted the dialog during the emit.
  const QPointer<ConfirmDialog> self(this);
  if (answer.has_value()) {
    emit answered(*answer);
  } else {
    emit dismissed();
  }
  // A receiver may have closed the whole window, and this dialog with it.
  if (self != nullptr) {
    deleteLater();
  }
}

bool ConfirmDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

bool ConfirmDialog::focusNextPrevChild(bool next) {
  // The keyboard stays in the dialog while it is open: Tab goes round its two buttons.
  QWidget* current = focusWidget();
  QWidget* target = nullptr;
  if (current == cancel_) {
    target = confirm_;
  } else if (current == confirm_) {
    target = cancel_;
  } else {
    // When neither button has focus, as right after open, Tab starts at cancel and Shift+Tab at
    // confirm. Returning true keeps Qt from moving focus out of the dialog.
    target = next ? cancel_ : confirm_;
  }
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void ConfirmDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
  case Qt::Key_Escape:
    finish(std::nullopt);
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // Neither answer is the default: Enter must not reach the window behind either.
    event->accept();
    return;
  default:
    QWidget::keyPressEvent(event);
  }
}

void ConfirmDialog::mousePressEvent(QMouseEvent* event) {
  // A press on the backdrop dismisses, and a press inside the card's rectangle does nothing here.
  // Either way the event stays accepted and does not reach the window behind.
  if (!card_->geometry().contains(event->position().toPoint())) {
    finish(std::nullopt);
  }
}

void ConfirmDialog::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The card widget only holds the layout; its rounded fill is painted here, under it, after the
  // backdrop.
  painter.fillRect(rect(), theme::color(theme::fixed::kBackdrop));
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme::color(theme::fixed::kNoticeFill));
  painter.drawRoundedRect(QRectF(card_->geometry()), kRadius, kRadius);
}

} // namespace components
