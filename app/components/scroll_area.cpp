#include "components/scroll_area.h"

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
  return area;
}

} // namespace components
