#include "components/toast.h"

#include "theme/app_fonts.h"
#include "theme/colors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

namespace components {
namespace {

constexpr int kBottomGap = 24;
constexpr QMargins kPadding{16, 12, 16, 12};
constexpr int kRadius = 6;
constexpr qreal kTextSize = 13;

QFont textFont() {
  return theme::AppFonts::sans(kTextSize);
}

} // namespace

Toast* Toast::show(QWidget* window, const QString& text) {
  for (Toast* earlier : window->findChildren<Toast*>(Qt::FindDirectChildrenOnly)) {
    earlier->hide();
    earlier->deleteLater();
  }
  auto* toast = new Toast(window, text);
  toast->place();
  toast->QWidget::show();
  toast->raise();
  QTimer::singleShot(kDurationMs, toast, &QObject::deleteLater);
  return toast;
}

Toast::Toast(QWidget* window, QString text) : QWidget(window), text_(std::move(text)) {
  setObjectName(QStringLiteral("toast"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  window->installEventFilter(this);
}

QSize Toast::sizeHint() const {
  const QFontMetrics metrics(textFont());
  return QSize(metrics.horizontalAdvance(text_), metrics.height()).grownBy(kPadding);
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void Toast::place() {
  const QSize size = sizeHint();
  const QWidget* window = parentWidget();
  setGeometry((window->width() - size.width()) / 2, window->height() - kBottomGap - size.height(),
              size.width(), size.height());
}

void Toast::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme::color(theme::fixed::kDivider), 1));
  painter.setBrush(theme::color(theme::fixed::kNoticeFill));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  painter.setFont(textFont());
  painter.setPen(theme::color(theme::fixed::kText));
  painter.drawText(rect().marginsRemoved(kPadding), Qt::AlignCenter, text_);
}

} // namespace components
