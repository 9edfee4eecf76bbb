/*
 * Makes flat, square buttons that show a glyph and can later switch to another glyph. iconButton
 * sets the size, cursor and style sheet and then hands the icon to setIconGlyph, so a glyph set
 * later keeps the same look.
 */
#include "components/icon_button.h"

#include "theme/app_theme.h"
#include "theme/colors.h"
#include "theme/material_icons.h"

#include <QIcon>
#include <QPushButton>

namespace components {
namespace {

constexpr int kRadius = 6;
constexpr qreal kDisabledOpacity = 0.38; // a disabled glyph: muted, faint

} // namespace

QPushButton* iconButton(QStringView glyph, int iconSize, int buttonSize, const QColor& color,
                        QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setFixedSize(buttonSize, buttonSize);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  setIconGlyph(button, glyph, iconSize, color);
  // The hover fill applies only while the button is enabled.
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; "
                                       "border-radius: %1px; }"
                                       "QPushButton:hover:enabled { background: %2; }")
                            .arg(kRadius)
                            .arg(theme::AppTheme::css(theme::fixed::kAccentFill)));
  return button;
}

void setIconGlyph(QPushButton* button, QStringView glyph, int iconSize, const QColor& color) {
  // The pixmaps are rendered for the button's current device pixel ratio so the glyph stays sharp
  // on high-density screens.
  const qreal ratio = button->devicePixelRatioF();
  QIcon icon;
  icon.addPixmap(theme::MaterialIcons::pixmap(glyph, iconSize, color, ratio), QIcon::Normal);
  // Qt uses the Disabled pixmap by itself when the button is disabled, so callers never have to
  // swap glyphs. The disabled tone ignores `color`.
  icon.addPixmap(
      theme::MaterialIcons::pixmap(
          glyph, iconSize, theme::withOpacity(theme::fixed::kMuted, kDisabledOpacity), ratio),
      QIcon::Disabled);
  button->setIcon(icon);
  button->setIconSize(QSize(iconSize, iconSize));
}

} // namespace components
