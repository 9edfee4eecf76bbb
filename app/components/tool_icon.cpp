/*
 * Draws a tool's logo scaled into a fixed square, or the tool's fallback glyph in its brand colour
 * when no logo image can be loaded. ToolBrand::forTool supplies the asset path, glyph name and
 * colour. loadLogo decodes the image into logo_ on each tool change, and paintEvent chooses its
 * branch only by whether logo_ is null.
 */
#include "components/tool_icon.h"

#include "components/tool_brand.h"
#include "theme/app_fonts.h"
#include "theme/material_icons.h"

#include <QImageReader>
#include <QPainter>

namespace components {

ToolIcon::ToolIcon(QString tool, int size, QWidget* parent)
    : ToolIcon(std::move(tool), size, QStringLiteral(":/"), parent) {}

ToolIcon::ToolIcon(QString tool, int size, QString assetRoot, QWidget* parent)
    : QWidget(parent), tool_(std::move(tool)), size_(size), assetRoot_(std::move(assetRoot)) {
  setFixedSize(size_, size_);
  // Clicks pass through to whatever lies beneath the icon.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Loading here makes showsLogo correct before the first paint.
  loadLogo();
}

void ToolIcon::setTool(const QString& tool) {
  // Setting the same tool again skips the file read and the repaint.
  if (tool_ != tool) {
    tool_ = tool;
    loadLogo();
    update();
  }
}

QString ToolIcon::fallbackGlyph() const {
  return ToolBrand::forTool(tool_).fallbackGlyph;
}

void ToolIcon::loadLogo() {
  // Cleared first, so a tool with no asset, or with an unreadable file, never keeps the previous
  // tool's logo.
  logo_ = QPixmap();
  const ToolBrand& brand = ToolBrand::forTool(tool_);
  if (brand.asset.isEmpty()) {
    return;
  }
  // A missing or undecodable file leaves the pixmap null: the glyph stands in, quietly.
  QImageReader reader(assetRoot_ + brand.asset);
  const QImage image = reader.read();
  if (!image.isNull()) {
    logo_ = QPixmap::fromImage(image);
  }
}

void ToolIcon::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (logo_.isNull()) {
    paintMaterialFallback(painter);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Contained: the whole logo fits the square, centred, aspect ratio kept.
  const QSizeF fitted = QSizeF(logo_.size()).scaled(QSizeF(size_, size_), Qt::KeepAspectRatio);
  // Centres the fitted size: a 200×100 logo in a 48 square scales to 48×24 and is drawn at (0,
  // 12).
  const QRectF target((size_ - fitted.width()) / 2, (size_ - fitted.height()) / 2, fitted.width(),
                      fitted.height());
  painter.drawPixmap(target, logo_, QRectF(logo_.rect()));
}

void ToolIcon::paintMaterialFallback(QPainter& painter) const {
  const ToolBrand& brand = ToolBrand::forTool(tool_);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The font is sized from size_, so the glyph grows and shrinks with the square.
  painter.setFont(theme::AppFonts::icons(size_));
  painter.setPen(QColor::fromRgba(brand.color));
  painter.drawText(QRectF(0, 0, size_, size_), Qt::AlignCenter,
                   theme::MaterialIcons::glyph(brand.fallbackGlyph));
}

} // namespace components
