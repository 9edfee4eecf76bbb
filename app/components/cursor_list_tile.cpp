/*
 * Builds a clickable list row on top of TappableRow. The row holds the optional leading view, a
 * text column with the title and an optional subtitle, and a trailing chevron. paintEvent draws a
 * violet tint only while the row is hovered.
 */
#include "components/cursor_list_tile.h"

#include "components/material_icon.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace components {
namespace {

constexpr int kPaddingH = 16;
constexpr int kPaddingV = 8;
constexpr int kGap = 12;
constexpr int kChevronSize = 16;
constexpr int kTitleSize = 13;
constexpr int kSubtitleSize = 11;
constexpr qreal kHoverOpacity = 0.08;
constexpr qreal kFocusRingRadius = 0; // the row and its tint are square

// Text in the slot takes the slot's font and colour unless it sets its own.
QWidget* slot(QWidget* view, int textSize, QRgb textColor) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  if (view != nullptr) {
    layout->addWidget(view);
  }
  theme::AppTheme::setTextLook(box, theme::AppFonts::sans(textSize), theme::color(textColor));
  return box;
}

} // namespace

CursorListTile::CursorListTile(QWidget* title, QWidget* subtitle, QWidget* leading,
                               std::function<void()> onTap, QWidget* parent)
    : TappableRow(std::move(onTap), kFocusRingRadius, parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);
  row->setSpacing(kGap);
  if (leading != nullptr) {
    row->addWidget(leading, 0, Qt::AlignVCenter);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(slot(title, kTitleSize, theme::fixed::kText));
  if (subtitle != nullptr) {
    texts->addWidget(slot(subtitle, kSubtitleSize, theme::fixed::kMuted));
  }
  // The texts take all spare width, pushing the chevron to the right edge.
  row->addLayout(texts, 1);
  row->addWidget(new MaterialIcon(QStringLiteral("chevron_right"), kChevronSize,
                                  theme::color(theme::fixed::kMuted)),
                 0, Qt::AlignVCenter);
}

void CursorListTile::paintEvent(QPaintEvent* /*event*/) {
  // Nothing is painted when the row is not hovered, so it stays transparent.
  if (!isHovered()) {
    return;
  }
  QPainter painter(this);
  painter.fillRect(rect(), theme::withOpacity(theme::fixed::kViolet, kHoverOpacity));
}

} // namespace components
