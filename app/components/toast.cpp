/*
 * Shows one transient message near the bottom centre of a window. The static show() removes any
 * toast already on that window, then creates, places and raises a new one and schedules its
 * deletion after kDurationMs. Each toast watches its window's resize events and re-places itself.
 * It ignores the mouse, so clicks reach the widgets under it.
 */
#include "components/toast.h"

#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace components {
namespace {

constexpr int kBottomGap = 24;
constexpr int kSideGap = 24; // a long message wraps this far from the window's sides
constexpr QMargins kPadding{16, 12, 16, 12};
constexpr int kRadius = 6;
constexpr qreal kTextSize = 13;

QFont textFont() {
  return theme::AppFonts::sans(kTextSize);
}

} // namespace

Toast* Toast::show(QWidget* window, const QString& text, Kind kind) {
  // Only direct children are replaced, so toasts on nested widgets are left alone.
  for (Toast* earlier : window->findChildren<Toast*>(Qt::FindDirectChildrenOnly)) {
    // Hiding makes the old toast vanish now, because deleteLater only deletes it once control
    // returns to the event loop.
    earlier->hide();
    earlier->deleteLater();
  }
  auto* toast = new Toast(window, text, kind);
  toast->place();
  // The qualified call is needed because the static Toast::show hides QWidget::show.
  toast->QWidget::show();
  toast->raise();
  // The toast is the timer's context, so a toast deleted earlier by a newer one cancels this
  // timer.
  QTimer::singleShot(kDurationMs, toast, &QObject::deleteLater);
  return toast;
}

Toast::Toast(QWidget* window, QString text, Kind kind)
    : QWidget(window), text_(std::move(text)), kind_(kind) {
  setObjectName(QStringLiteral("toast"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  window->installEventFilter(this);
}

QSize Toast::sizeHint() const {
  return sizeWithin(QWIDGETSIZE_MAX);
}

QSize Toast::sizeWithin(int maxWidth) const {
  // The clamp to 1 keeps the wrap width positive on a very narrow window. A 400 px window gives a
  // maxWidth of 352 and a text width of 320.
  const int textWidth = std::max(1, maxWidth - kPadding.left() - kPadding.right());
  const QRect text = QFontMetrics(textFont())
                         .boundingRect(QRect(0, 0, textWidth, QWIDGETSIZE_MAX),
                                       Qt::AlignCenter | Qt::TextWordWrap, text_);
  return text.size().grownBy(kPadding);
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void Toast::place() {
  const QWidget* window = parentWidget();
  // The text wraps at 24 px from each side of the window.
  const QSize size = sizeWithin(window->width() - 2 * kSideGap);
  setGeometry((window->width() - size.width()) / 2, window->height() - kBottomGap - size.height(),
              size.width(), size.height());
}

void Toast::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme::color(theme::fixed::kDivider), 1));
  const bool failure = kind_ == Kind::failure;
  painter.setBrush(theme::color(failure ? theme::fixed::kError : theme::fixed::kNoticeFill));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  painter.setFont(textFont());
  painter.setPen(
      theme::color(failure ? theme::AppTheme::current().colors.onError : theme::fixed::kText));
  painter.drawText(rect().marginsRemoved(kPadding), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

} // namespace components
