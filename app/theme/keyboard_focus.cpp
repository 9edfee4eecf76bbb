#include "theme/keyboard_focus.h"

#include "theme/focus_ring.h"
#include "theme/theme_data.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>

namespace theme {
namespace {

KeyboardFocus* instance = nullptr;

bool fromKeyboard(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
         reason == Qt::ShortcutFocusReason;
}

// The window losing or regaining the focus, or a popup opening and closing:
// the focus itself did not move.
bool focusKept(Qt::FocusReason reason) {
  return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

// Scrolls each scroll area that holds `control`, the innermost first, so that
// the control and the ring round it can be seen.
void scrollIntoView(QWidget* control) {
  constexpr int kMargin = static_cast<int>(FocusRing::kOffset + FocusRing::kWidth);
  for (QWidget* w = control->parentWidget(); w != nullptr; w = w->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(w);
    if (area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(control)) {
      area->ensureWidgetVisible(control, kMargin, kMargin);
    }
  }
}

// Whether some part of the control lies inside every container round it: a
// row scrolled out of its list does not. (Not visibleRegion(), which leaves
// out what the control's own opaque children cover.)
bool partlyInView(const QWidget* control) {
  if (!control->isVisible()) {
    return false;
  }
  QRect part = control->rect();
  for (const QWidget* w = control; !w->isWindow(); w = w->parentWidget()) {
    part = part.translated(w->pos()) & w->parentWidget()->rect();
    if (part.isEmpty()) {
      return false;
    }
  }
  return true;
}

qreal radiusOf(const QWidget* control) {
  const QVariant radius = control->property(KeyboardFocus::kRadiusProperty);
  return radius.isValid() ? radius.toReal() : metrics::kControlRadius;
}

} // namespace

KeyboardFocus::KeyboardFocus(QObject* parent) : QObject(parent) {}

void KeyboardFocus::install(QApplication& app) {
  if (instance == nullptr) {
    instance = new KeyboardFocus(&app);
    app.installEventFilter(instance);
  }
}

bool KeyboardFocus::isShownOn(const QWidget* widget) {
  return instance != nullptr && widget != nullptr && instance->target_ == widget &&
         instance->ring_ != nullptr && instance->ring_->isVisible();
}

bool KeyboardFocus::isControl(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
         widget->property(kRadiusProperty).isValid();
}

bool KeyboardFocus::pressWithEnter(QWidget* widget) {
  auto* button = qobject_cast<QAbstractButton*>(widget);
  if (button == nullptr || !button->isEnabled()) {
    return false;
  }
  // A dialog's default buttons already take Enter themselves.
  if (const auto* push = qobject_cast<QPushButton*>(button);
      push != nullptr && (push->autoDefault() || push->isDefault())) {
    return false;
  }
  button->click();
  return true;
}

void KeyboardFocus::showOn(QWidget* control) {
  // On the window, not beside the control: no container clips the ring.
  QWidget* window = control->window();
  if (window == control) {
    hideRing();
    return;
  }
  if (ring_ == nullptr || ring_->parentWidget() != window) {
    delete ring_;
    ring_ = new FocusRing(window);
  }
  scrollIntoView(control);
  target_ = control;
  lastByKeys_ = control;
  followTarget();
}

void KeyboardFocus::followTarget() {
  if (target_ == nullptr || ring_ == nullptr) {
    return;
  }
  // Scrolled out of sight: no ring floating over whatever is there.
  if (!partlyInView(target_)) {
    ring_->hide();
    return;
  }
  ring_->follow(target_, radiusOf(target_));
  ring_->show();
}

void KeyboardFocus::hideRing() {
  if (ring_ != nullptr) {
    ring_->hide();
  }
  target_ = nullptr;
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
  case QEvent::FocusIn: {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
      break; // the style and the window hear of focus changes too
    }
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (!isControl(widget)) {
      hideRing();
    } else if (keyboardInUse_ &&
               (fromKeyboard(reason) || (focusKept(reason) && widget == lastByKeys_))) {
      showOn(widget);
    } else {
      hideRing();
      lastByKeys_ = nullptr;
    }
    break;
  }
  case QEvent::FocusOut:
    if (watched == target_) {
      if (!focusKept(static_cast<QFocusEvent*>(event)->reason())) {
        lastByKeys_ = nullptr;
      }
      hideRing();
    }
    break;
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
    keyboardInUse_ = false;
    hideRing();
    lastByKeys_ = nullptr;
    break;
  case QEvent::Move:
  case QEvent::Resize:
    // The control, or a container of it (a scrolled list), moved.
    if (target_ != nullptr && watched != ring_ &&
        (watched == target_ ||
         (watched->isWidgetType() && static_cast<QWidget*>(watched)->isAncestorOf(target_)))) {
      followTarget();
    }
    break;
  case QEvent::Hide:
    if (watched == target_) {
      hideRing();
    }
    break;
  case QEvent::KeyPress: {
    keyboardInUse_ = true;
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && widget != nullptr &&
        widget->hasFocus() && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      return pressWithEnter(widget);
    }
    break;
  }
  default:
    break;
  }
  return false;
}

} // namespace theme
