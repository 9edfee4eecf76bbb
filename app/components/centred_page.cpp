/*
 * The returned page has no parent, so the caller must place it in a widget tree.
 */
#include "components/centred_page.h"

#include <QVBoxLayout>
#include <QWidget>

namespace components {

QWidget* centredPage(QWidget* view) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(view, 0, Qt::AlignCenter);
  return page;
}

} // namespace components
