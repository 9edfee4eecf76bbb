#pragma once

#include "theme/theme_data.h"

#include <QMargins>

class QApplication;
class QWidget;

namespace theme {

class GlassPanel;
class MeshBackground;
class PulsingDot;

// The look of a glass surface: fill, hairline border, radius and one shadow.
struct GlassDecoration {
  QColor fill;
  QColor border;
  qreal radius = metrics::kGlassRadius;
  QColor shadowColor;
  QPointF shadowOffset;
  qreal shadowBlur = metrics::kGlassShadowBlur;
};

class AppTheme final {
public:
  [[nodiscard]] static const ThemeData& dark();
  [[nodiscard]] static const ThemeData& light();
  [[nodiscard]] static const ThemeData& of(Brightness brightness);
  // The theme on screen. The theme mode is fixed to dark: the window shows the
  // dark theme whatever the system's appearance.
  [[nodiscard]] static const ThemeData& current() { return dark(); }

  // Makes the theme the application's: style, palette, default font, style sheet,
  // and the ring that marks the keyboard's focus (KeyboardFocus).
  static void apply(QApplication& app, const ThemeData& theme);

  // The full-window canvas with its glows; the child fills it. The caller owns the result.
  [[nodiscard]] static MeshBackground* meshBackground(Brightness brightness, QWidget* child);
  [[nodiscard]] static GlassDecoration glassDecoration(Brightness brightness);
  // The child, with the padding, on a glass surface.
  [[nodiscard]] static GlassPanel* glassPanel(Brightness brightness, QWidget* child,
                                              QMargins padding = {});
  // A pulsing dot of the colour; size 6 unless given.
  [[nodiscard]] static PulsingDot* animatedDot(const QColor& color, qreal size = 6);

  // Gives a text widget (a label, a text field) the font and the colour.
  static void setTextLook(QWidget* widget, const QFont& font, const QColor& color);
  static void setTextStyle(QWidget* widget, const TextStyle& style);

  // "rgba(r, g, b, a)" for style sheets.
  [[nodiscard]] static QString css(QRgb color);
  [[nodiscard]] static QString css(const QColor& color);

private:
  [[nodiscard]] static ThemeData buildTheme(Brightness brightness);
};

} // namespace theme
