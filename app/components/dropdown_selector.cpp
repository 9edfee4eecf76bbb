/*
 * Builds a combo box that paints its own closed box and arrow and leaves only the opened list to
 * the style sheet. paintEvent draws the shared field box through paintFieldBox, the elided current
 * text inside dropdownTextRect and the arrow glyph inside dropdownArrowRect, so those two helpers
 * decide the whole layout of the box. The outline colour depends on isOpen, which is why showPopup
 * and hidePopup repaint. Values are read and chosen through the items' data, with findData and
 * currentData.
 */
#include "components/dropdown_selector.h"

#include "components/field_box.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/colors.h"
#include "theme/material_icons.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>

namespace components {
namespace {

constexpr int kPaddingX = 12;
constexpr int kArrowSize = 24;
constexpr int kArrowInset = 8; // between the arrow and the box's end
constexpr int kArrowGap = 4;   // between the text and the arrow
constexpr int kItemHeight = 32;
constexpr int kListPaddingY = 4;
constexpr qreal kTextSize = 13;
constexpr qreal kDisabledOpacity = 0.38;

// Only the list needs a style sheet; the box is painted.
QString selectorStyleSheet() {
  const theme::Palette& c = theme::AppTheme::current().colors;
  using theme::AppTheme;
  // combobox-popup: 0 makes the popup a plain list view instead of the style's menu-like popup, so
  // the list padding and item heights below take effect. The chained arg calls fill %1 to %7 in
  // order: surface, text, divider, list padding, accent fill, item height and side padding.
  return QStringLiteral(R"(
QComboBox { combobox-popup: 0; }
QComboBox QAbstractItemView {
  background: %1; color: %2; border: 1px solid %3; outline: 0; padding: %4px 0;
  selection-background-color: %5; selection-color: %2;
}
QComboBox QAbstractItemView::item {
  min-height: %6px; padding: 0 %7px; background: transparent; color: %2;
}
QComboBox QAbstractItemView::item:hover, QComboBox QAbstractItemView::item:selected {
  background: %5;
}
)")
      .arg(AppTheme::css(c.surface), AppTheme::css(c.text), AppTheme::css(theme::fixed::kDivider))
      .arg(kListPaddingY)
      .arg(AppTheme::css(theme::fixed::kAccentFill))
      .arg(kItemHeight)
      .arg(kPaddingX);
}

} // namespace

QRectF dropdownArrowRect(QRectF bounds) {
  // For a box 200 wide and 40 high, the arrow square spans x 168 to 192 (200 - 8 - 24) and y 8 to
  // 32, centred vertically.
  return {bounds.right() - kArrowInset - kArrowSize, bounds.center().y() - kArrowSize / 2.0,
          kArrowSize, kArrowSize};
}

QRectF dropdownTextRect(QRectF bounds) {
  // In the same 200-wide box the text ends at 164 (168 - 4) and starts at 12, so it is 152 wide.
  const qreal end = dropdownArrowRect(bounds).left() - kArrowGap;
  // The max keeps a very narrow box from producing a negative width.
  return {bounds.left() + kPaddingX, bounds.top(), std::max(0.0, end - bounds.left() - kPaddingX),
          bounds.height()};
}

DropdownSelector::DropdownSelector(QWidget* parent) : QComboBox(parent) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  // StrongFocus takes focus by tab or click but not by wheel, which keeps wheelEvent from grabbing
  // focus on its own.
  setFocusPolicy(Qt::StrongFocus);
  setFont(theme::AppFonts::sans(kTextSize));
  // The styled delegate lets the list's entries take the style sheet's look.
  setItemDelegate(new QStyledItemDelegate(this));
  setStyleSheet(selectorStyleSheet());
}

void DropdownSelector::setCurrentValue(const QVariant& value) {
  // findData compares against each item's Qt::UserRole data and returns -1 when nothing matches.
  const int index = findData(value);
  if (index >= 0) {
    setCurrentIndex(index);
  }
}

QVariant DropdownSelector::currentValue() const {
  return currentData();
}

void DropdownSelector::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    // An ignored event goes on to the parent, so a scroll area behind the form keeps scrolling.
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

void DropdownSelector::showPopup() {
  QComboBox::showPopup();
  // paintEvent reads isOpen for the accent outline, so the box must be repainted once the popup's
  // state has changed.
  update();
}

void DropdownSelector::hidePopup() {
  QComboBox::hidePopup();
  update();
}

bool DropdownSelector::isOpen() const {
  // The popup state is taken from whether the list view is visible.
  return view()->isVisible();
}

void DropdownSelector::paintEvent(QPaintEvent* /*event*/) {
  const QRectF bounds(rect());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The selector has no floated label, so no gap is cut from the outline.
  paintFieldBox(painter, bounds, hasFocus() || isOpen());

  const theme::Palette& colors = theme::AppTheme::current().colors;
  const QRectF textRect = dropdownTextRect(bounds);
  painter.setFont(font());
  painter.setPen(theme::color(isEnabled() ? colors.text : colors.muted));
  painter.drawText(
      textRect, Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetricsF(font()).elidedText(currentText(), Qt::ElideRight, textRect.width()));

  const QRgb tone = theme::fixed::kSecondaryText;
  // A disabled arrow uses the secondary text tone at 38 % opacity.
  painter.setPen(isEnabled() ? theme::color(tone) : theme::withOpacity(tone, kDisabledOpacity));
  painter.setFont(theme::AppFonts::icons(kArrowSize));
  painter.drawText(dropdownArrowRect(bounds), Qt::AlignCenter,
                   theme::MaterialIcons::glyph(u"arrow_drop_down"));
}

} // namespace components
