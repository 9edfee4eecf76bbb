#include "components/scroll_area.h"

#include "theme/keyboard_focus.h"

#include <QScrollArea>

namespace components {

QScrollArea* transparentScrollArea(QWidget* content, Qt::Orientation scrolls) {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  const bool vertical = scrolls == Qt::Vertical;
  area->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  area->viewport()->setAutoFillBackground(false);
  area->setWidget(content);
  content->setAutoFillBackground(false);
  // Reached by Tab, it scrolls with the arrow and page keys: the ring says so.
  area->setProperty(theme::KeyboardFocus::kRadiusProperty, 0);
  return area;
}

} // namespace components
