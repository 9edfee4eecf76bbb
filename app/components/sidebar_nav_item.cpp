/*
 * Draws a sidebar navigation entry as a pill-shaped button. paintEvent takes its fill, border and
 * content colours from entryLook by selected and hovered state, then draws the rounded shape, the
 * icon glyph and the elided label. The hover flag is set in the enter and leave events and the
 * selection in setSelected; a click runs onTap when one is set.
 */
#include "components/sidebar_nav_item.h"

#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/keyboard_focus.h"
#include "theme/material_icons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QtMath>

namespace components {
namespace {

using theme::color;

constexpr int kPaddingH = 14;
constexpr int kIconSize = 18;
constexpr int kGap = 12;
constexpr int kLabelSize = 13;
constexpr int kLabelWeight = 500;

struct EntryLook {
  QColor fill;
  QColor border; // invalid: none
  QColor content;
};

// Selection wins over hover, so a selected entry keeps the accent look under the pointer. An idle
// entry has a transparent fill and no border.
EntryLook entryLook(bool selected, bool hovered, const theme::Palette& colors) {
  if (selected) {
    return {color(theme::fixed::kAccentFill), color(theme::fixed::kAccentBorder),
            color(colors.accent)};
  }
  if (hovered) {
    return {color(theme::fixed::kNavHoverFill), QColor(), color(colors.text)};
  }
  return {Qt::transparent, QColor(), color(colors.secondaryText)};
}

} // namespace

SidebarNavItem::SidebarNavItem(CursorNavItem item, bool selected, std::function<void()> onTap,
                               QWidget* parent)
    : QAbstractButton(parent), item_(std::move(item)), selected_(selected) {
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setText(item_.label);
  setAccessibleName(item_.label);
  // Fully rounded ends; the keyboard's focus ring follows them.
  setProperty(theme::KeyboardFocus::kRadiusProperty, kHeight / 2.0);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    // With an empty callback a click does nothing.
    if (onTap) {
      onTap();
    }
  });
}

void SidebarNavItem::setSelected(bool selected) {
  if (selected_ != selected) {
    selected_ = selected;
    update();
  }
}

QSize SidebarNavItem::sizeHint() const {
  // The preferred width fits the whole label, measured with the widget's font, between the icon
  // and the padding on both sides.
  return {kPaddingH + kIconSize + kGap + fontMetrics().horizontalAdvance(item_.label) + kPaddingH,
          kHeight};
}

void SidebarNavItem::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SidebarNavItem::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void SidebarNavItem::paintEvent(QPaintEvent* /*event*/) {
  const theme::ThemeData& theme = theme::AppTheme::current();
  const EntryLook look = entryLook(selected_, hovered_, theme.colors);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  // Fully rounded ends, whatever the height.
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = shape.height() / 2;
  // Only the selected look has a border, 1 pixel wide; the half-pixel inset keeps that line inside
  // the widget.
  painter.setPen(look.border.isValid() ? QPen(look.border, 1) : QPen(Qt::NoPen));
  painter.setBrush(look.fill);
  painter.drawRoundedRect(shape, radius, radius);

  painter.setPen(look.content);
  const QRectF iconBox(kPaddingH, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
  painter.setFont(theme::AppFonts::icons(kIconSize));
  // A selected entry can show a different glyph from an unselected one.
  painter.drawText(iconBox, Qt::AlignCenter,
                   theme::MaterialIcons::glyph(selected_ ? item_.selectedIcon : item_.icon));

  const qreal textLeft = iconBox.right() + kGap;
  // The label gets the space left between the icon's gap and the right padding: a width of 200
  // leaves 200 - 44 - 14 = 142 pixels.
  const QRectF textBox(textLeft, 0, width() - textLeft - kPaddingH, height());
  painter.setFont(theme::AppFonts::sans(kLabelSize, kLabelWeight));
  const QString label =
      painter.fontMetrics().elidedText(item_.label, Qt::ElideRight, qFloor(textBox.width()));
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, label);
}

} // namespace components
