#include "components/icon_button.h"

#include "theme/app_theme.h"
#include "theme/colors.h"
#include "theme/material_icons.h"

#include <QPushButton>

namespace components {

QPushButton* iconButton(QStringView glyph, int iconSize, int buttonSize, const QColor& color,
                        QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setFixedSize(buttonSize, buttonSize);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(theme::MaterialIcons::pixmap(glyph, iconSize, color,
                                               parent != nullptr ? parent->devicePixelRatioF()
                                                                 : button->devicePixelRatioF()));
  button->setIconSize(QSize(iconSize, iconSize));
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 6px; }"
                     "QPushButton:hover { background: %1; }")
          .arg(theme::AppTheme::css(theme::fixed::kAccentFill)));
  return button;
}

} // namespace components
