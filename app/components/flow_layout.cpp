/*
 * Places items in wrapping rows from left to right. A single routine, arrange, both measures (for
 * heightForWidth) and places (for setGeometry), so the height the layout reports always matches
 * what it lays out. The layout owns its items and deletes them in its destructor.
 */
#include "components/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace components {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), horizontal_(horizontalSpacing), vertical_(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  // takeAt returns null once the list is empty, which ends the loop.
  while (QLayoutItem* item = takeAt(0)) {
    delete item;
  }
}

void FlowLayout::addItem(QLayoutItem* item) {
  items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
  // Only the width matters here. The returned height is counted from the rect's top, which is 0.
  return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const {
  return minimumSize();
}

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest item: everything else wraps.
  QSize size;
  for (const QLayoutItem* item : items_) {
    // Each item counts at the larger of its minimum size and its size hint.
    size = size.expandedTo(item->minimumSize().expandedTo(item->sizeHint()));
  }
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) {
      continue;
    }
    QSize hint = item->sizeHint();
    if (item->hasHeightForWidth()) {
      // A wrapping label inside grows the item downwards at its width.
      hint.setHeight(std::max(hint.height(), item->heightForWidth(hint.width())));
    }
    // The test x > area.x() keeps the first item on its line even when that item is wider than the
    // area, so no line is ever empty. area.right() + 1 is the exclusive right edge: in an area 100
    // wide, an item at x 60 that is 40 wide fits, while one 41 wide wraps.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += lineHeight + vertical_;
      lineHeight = 0;
    }
    if (apply) {
      item->setGeometry(QRect(QPoint(x, y), hint));
    }
    x += hint.width() + horizontal_;
    lineHeight = std::max(lineHeight, hint.height());
  }
  return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace components
