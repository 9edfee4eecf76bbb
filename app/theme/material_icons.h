#pragma once

#include <QChar>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringView>

namespace theme {

// Glyphs of the bundled Material Icons font, looked up by their names
// ("refresh", "chevron_right", ...).
class MaterialIcons final {
public:
  // The glyph's text (one code point), or an empty text for an unknown name.
  [[nodiscard]] static QString glyph(QStringView name);

  // The glyph drawn into a square pixmap of the given logical size.
  [[nodiscard]] static QPixmap pixmap(QStringView name, int size, const QColor& color,
                                      qreal devicePixelRatio = 1.0);
};

} // namespace theme
