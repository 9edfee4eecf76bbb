/*
 * Holds the row behaviour that subclasses share: a pointer cursor, hover tracking that repaints,
 * Tab focus, and one tap callback. A left click released inside the row and a plain Enter, Return
 * or Space all run that callback through tap().
 */
#include "components/tappable_row.h"

#include "theme/keyboard_focus.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace components {

TappableRow::TappableRow(std::function<void()> onTap, qreal focusRingRadius, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setProperty(theme::KeyboardFocus::kRadiusProperty, focusRingRadius);
}

void TappableRow::tap() {
  if (onTap_) {
    // A copy: whoever is told may delete this row at once.
    const auto onTap = onTap_;
    onTap();
  }
}

void TappableRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void TappableRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void TappableRow::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the row's rect does not tap, so dragging off cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    tap();
  }
}

void TappableRow::keyPressEvent(QKeyEvent* event) {
  // Keypad Enter carries the keypad modifier, and it still counts as plain.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  switch (event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    // A held key taps once, not once per repeat.
    if (plain && !event->isAutoRepeat()) {
      tap();
      return;
    }
    break;
  default:
    break;
  }
  // Keys that were not handled, including modified Enter or Space, go to the base class.
  QWidget::keyPressEvent(event);
}

} // namespace components
