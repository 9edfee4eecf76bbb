/*
 * Paints one named icon glyph, centred in a fixed square, using the icon font at the widget's
 * size. The setters repaint only when the name or colour actually changes.
 */
#include "components/material_icon.h"

#include "theme/app_fonts.h"
#include "theme/material_icons.h"

#include <QPainter>

namespace components {

MaterialIcon::MaterialIcon(QString name, int size, const QColor& color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size), color_(color) {
  setFixedSize(size_, size_);
  // Clicks and hovers pass through to the widget beneath, so an icon placed inside a button or row
  // does not take them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MaterialIcon::setName(const QString& name) {
  if (name_ != name) {
    name_ = name;
    update();
  }
}

void MaterialIcon::setColor(const QColor& color) {
  if (color_ != color) {
    color_ = color;
    update();
  }
}

void MaterialIcon::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(theme::AppFonts::icons(size_));
  painter.setPen(color_);
  painter.drawText(rect(), Qt::AlignCenter, theme::MaterialIcons::glyph(name_));
}

} // namespace components
