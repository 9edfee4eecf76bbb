#pragma once

#include <QColor>
#include <QStringView>

class QPushButton;
class QWidget;

namespace components {

// A flat, square button showing one Material Icons glyph, with a soft accent
// fill while the pointer is over it; disabled, the glyph turns faint and muted.
// The caller connects `clicked`.
[[nodiscard]] QPushButton* iconButton(QStringView glyph, int iconSize, int buttonSize,
                                      const QColor& color, QWidget* parent = nullptr);

// Shows another glyph on a button made by iconButton (an eye that opens and
// closes, say), in the same look.
void setIconGlyph(QPushButton* button, QStringView glyph, int iconSize, const QColor& color);

} // namespace components
