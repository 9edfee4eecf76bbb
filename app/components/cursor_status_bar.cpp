/*
 * Lays out widgets in a fixed-height bar, with the left items before a stretch and the right items
 * after it. paintEvent draws the fill, which depends on the theme's brightness, and a top border.
 */
#include "components/cursor_status_bar.h"

#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace components {
namespace {

constexpr int kPaddingH = 12;
constexpr int kGap = 16;

} // namespace

CursorStatusBar::CursorStatusBar(QList<QWidget*> left, QList<QWidget*> right, QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)) {
  setFixedHeight(kHeight);
  // The top margin of 1 leaves room for the border drawn in paintEvent.
  row_->setContentsMargins(kPaddingH, 1, kPaddingH, 0); // the top border
  row_->setSpacing(kGap);
  setItems(std::move(left), std::move(right));
}

void CursorStatusBar::setItems(QList<QWidget*> left, QList<QWidget*> right) {
  // Empties the row, deleting any widget that is in neither new list and keeping the rest for
  // re-adding. Example: an old left list of a, b and a new left list of b, c delete only a. The
  // stretch has no widget, so only its layout item is deleted.
  while (QLayoutItem* item = row_->takeAt(0)) {
    QWidget* widget = item->widget();
    if (widget != nullptr && !left.contains(widget) && !right.contains(widget)) {
      delete widget;
    }
    delete item;
  }
  left_ = std::move(left);
  right_ = std::move(right);
  for (QWidget* item : left_) {
    row_->addWidget(item);
  }
  row_->addStretch(1);
  for (QWidget* item : right_) {
    row_->addWidget(item);
  }
}

void CursorStatusBar::paintEvent(QPaintEvent* /*event*/) {
  const theme::ThemeData& theme = theme::AppTheme::current();
  const QRgb fill = theme.brightness == theme::Brightness::Dark ? theme::fixed::kStatusBarFill
                                                                : theme::fixed::kStatusBarFillLight;
  QPainter painter(this);
  painter.fillRect(rect(), theme::color(fill));
  painter.fillRect(QRect(0, 0, width(), 1), theme::color(theme.colors.border));
}

} // namespace components
