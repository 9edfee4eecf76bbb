/*
 * Holds the chart widget in a box of fixed height and hands that box to a titled CursorPanel as
 * its body; the panel then fills this widget with no margins, and chartHeight reads the body's
 * height back.
 */
#include "components/charts/chart_card.h"

#include "components/cursor_panel.h"

#include <QVBoxLayout>

namespace components::charts {
namespace {

// Adding the child to the box's layout reparents it into the box, so the child gets exactly
// `height` pixels with no margins.
QWidget* fixedBox(QWidget* child, int height) {
  auto* box = new QWidget;
  box->setFixedHeight(height);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  return box;
}

} // namespace

ChartCard::ChartCard(const QString& title, QWidget* child, int height, QWidget* parent)
    : QWidget(parent), chart_(child), panel_(new CursorPanel(title, fixedBox(child, height))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel_);
}

int ChartCard::chartHeight() const {
  return panel_->body()->height();
}

} // namespace components::charts
