/*
 * Builds a small row of an optional icon and a monospaced, mouse-selectable plain-text label, both
 * in the secondary text colour. setText and text act directly on that label.
 */
#include "components/cursor_status_item.h"

#include "components/material_icon.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace components {
namespace {

constexpr int kIconSize = 12;
constexpr int kTextSize = 10;
constexpr int kGap = 4;
constexpr QRgb kColor = theme::fixed::kSecondaryText;

} // namespace

CursorStatusItem::CursorStatusItem(const QString& text, std::optional<QString> icon,
                                   QWidget* parent)
    : QWidget(parent), text_(new QLabel(text)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kGap);
  if (icon) {
    row->addWidget(new MaterialIcon(*icon, kIconSize, theme::color(kColor)));
  }
  theme::AppTheme::setTextLook(text_, theme::AppFonts::mono(kTextSize), theme::color(kColor));
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setTextFormat(Qt::PlainText); // an address from the configuration
  row->addWidget(text_);
  // The Maximum horizontal policy keeps the item at its hint width instead of letting it grow into
  // the status bar's stretch.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void CursorStatusItem::setText(const QString& text) {
  text_->setText(text);
}

QString CursorStatusItem::text() const {
  return text_->text();
}

} // namespace components
