/*
 * Keeps one row of a list as the keyboard's Tab stop and moves the focus between rows from the
 * keys. Each row registered by setRow gets this object as its event filter. A FocusIn makes that
 * row current and swaps the focus policies. A navigation key picks a target row, has make_ build
 * it when given, and focuses it; the FocusIn that follows updates the current row. setRow ignores
 * indices past the count, so setRowCount comes first.
 */
#include "components/row_focus_group.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace components {

RowFocusGroup::RowFocusGroup(MakeRow make, QObject* parent)
    : QObject(parent), make_(std::move(make)) {}

void RowFocusGroup::setRowCount(int count) {
  // A negative count empties the list. Shrinking drops rows from the end, and growing adds null
  // slots.
  rows_.resize(static_cast<std::size_t>(std::max(count, 0)));
  if (current_ >= count) {
    reset();
  }
}

void RowFocusGroup::setRow(int index, QWidget* row) {
  if (index < 0 || index >= rowCount() || row == nullptr) {
    return;
  }
  rows_[static_cast<std::size_t>(index)] = row;
  row->installEventFilter(this);
  row->setFocusPolicy(index == current_ ? Qt::StrongFocus : Qt::ClickFocus);
}

void RowFocusGroup::reset() {
  if (rowCount() == 0) {
    current_ = 0;
    return;
  }
  makeCurrent(0);
}

int RowFocusGroup::indexOf(const QObject* widget) const {
  const auto found = std::find(rows_.begin(), rows_.end(), widget);
  // Without the null check, a null widget would match an unmade slot; destroyed rows also read as
  // null through QPointer.
  return found == rows_.end() || widget == nullptr ? -1 : static_cast<int>(found - rows_.begin());
}

void RowFocusGroup::makeCurrent(int index) {
  const QPointer<QWidget> old =
      current_ < rowCount() ? rows_[static_cast<std::size_t>(current_)] : QPointer<QWidget>();
  current_ = index;
  QWidget* now = rows_[static_cast<std::size_t>(index)];
  if (now == old) {
    return;
  }
  if (now != nullptr) {
    now->setFocusPolicy(Qt::StrongFocus);
    if (old != nullptr) {
      // The new stop takes the old one's place in the Tab order: a row made
      // late (scrolled to, or reached by End) would otherwise come last in
      // the window, after controls that follow the list.
      QWidget::setTabOrder(old, now);
    }
  }
  if (old != nullptr) {
    old->setFocusPolicy(Qt::ClickFocus);
  }
}

int RowFocusGroup::rowsPerPage(int from) const {
  const QWidget* row = rows_[static_cast<std::size_t>(from)];
  for (const QWidget* w = row != nullptr ? row->parentWidget() : nullptr; w != nullptr;
       w = w->parentWidget()) {
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w);
        area != nullptr && row->height() > 0) {
      // With a 400-pixel viewport and 40-pixel rows, a page is 10 - 1 = 9 rows, so one row of the
      // old page stays in view. A page is never less than one row.
      return std::max(1, area->viewport()->height() / row->height() - 1);
    }
  }
  return 1;
}

int RowFocusGroup::target(int from, int key) const {
  const int last = rowCount() - 1;
  switch (key) {
  case Qt::Key_Up:
    return std::max(from - 1, 0);
  case Qt::Key_Down:
    return std::min(from + 1, last);
  case Qt::Key_Home:
    return 0;
  case Qt::Key_End:
    return last;
  case Qt::Key_PageUp:
    return std::max(from - rowsPerPage(from), 0);
  case Qt::Key_PageDown:
    return std::min(from + rowsPerPage(from), last);
  default:
    return -1;
  }
}

bool RowFocusGroup::eventFilter(QObject* watched, QEvent* event) {
  const int index = indexOf(watched);
  if (index < 0) {
    return QObject::eventFilter(watched, event);
  }
  if (event->type() == QEvent::FocusIn) {
    makeCurrent(index);
  } else if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is ignored so keypad arrows work; Shift, Ctrl or any other modifier lets
    // the key go on to the row.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
      return false;
    }
    const int to = target(index, key->key());
    if (to < 0) {
      return false; // not a key that moves between rows
    }
    if (to != index) {
      if (QWidget* row = make_ ? make_(to) : rows_[static_cast<std::size_t>(to)].data()) {
        // Said as Tab would say it: the focus moved by a key, so its ring shows.
        row->setFocus(to > index ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      }
    }
    // Navigation keys are consumed even at the list's ends, so Down on the last row goes no
    // further.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

} // namespace components
