/*
 * Maps icon names to code points of the bundled icon font and renders them as text or as pixmaps.
 * The name table is read from a resource file on first use and kept for the rest of the process. A
 * missing file or a malformed line only leaves names out, so looking one of them up yields empty
 * text and a transparent pixmap.
 */
#include "theme/material_icons.h"

#include "theme/app_fonts.h"

#include <QFile>
#include <QHash>
#include <QPainter>

namespace theme {
namespace {

// "name hex" per line, the font's own code point list.
QHash<QString, char32_t> loadCodepoints() {
  QHash<QString, char32_t> table;
  QFile file(QStringLiteral(":/fonts/MaterialIcons-Regular.codepoints"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return table;
  }
  while (!file.atEnd()) {
    // A line must split into exactly two fields; blank or extra-spaced lines are skipped.
    const QList<QByteArray> parts = file.readLine().trimmed().split(' ');
    if (parts.size() != 2) {
      continue;
    }
    bool ok = false;
    const uint codepoint = parts[1].toUInt(&ok, 16);
    if (ok) {
      table.insert(QString::fromLatin1(parts[0]), static_cast<char32_t>(codepoint));
    }
  }
  return table;
}

const QHash<QString, char32_t>& codepoints() {
  // A function-local static is initialised once, on the first call, even across threads.
  static const QHash<QString, char32_t> table = loadCodepoints();
  return table;
}

} // namespace

QString MaterialIcons::glyph(QStringView name) {
  const auto it = codepoints().constFind(name.toString());
  if (it == codepoints().constEnd()) {
    return {};
  }
  const char32_t codepoint = it.value();
  return QString::fromUcs4(&codepoint, 1);
}

QPixmap MaterialIcons::pixmap(QStringView name, int size, const QColor& color,
                              qreal devicePixelRatio) {
  // Sized in device pixels: size 24 at ratio 2 gives a 48×48 pixmap that is still painted in 24×24
  // logical coordinates.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(AppFonts::icons(size));
  painter.setPen(color);
  painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, glyph(name));
  return pixmap;
}

} // namespace theme
