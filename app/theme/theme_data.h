#pragma once

#include "theme/colors.h"

#include <QFont>
#include <QPalette>
#include <QString>

namespace theme {

struct TextStyle {
  qreal size = 13;
  int weight = 400;
  qreal letterSpacing = 0;
  qreal lineHeight = 0; // multiple of the size; 0 means the font's own
  QRgb color = kDarkPalette.text;
  bool mono = false;

  [[nodiscard]] QFont font() const;
};

// The five styles the theme replaces in the default text theme.
struct TextTheme {
  TextStyle bodyMedium; // the default text
  TextStyle bodySmall;
  TextStyle labelLarge;
  TextStyle titleLarge;
  TextStyle titleMedium;
};

// Sizes shared by the themed components (logical pixels).
namespace metrics {
inline constexpr int kCardRadius = 10;
inline constexpr int kControlRadius = 6;
inline constexpr int kIconSize = 20;
inline constexpr int kScrollbarThickness = 8;
inline constexpr int kScrollbarRadius = 6;
inline constexpr int kButtonLabelSize = 13;
inline constexpr int kGlassRadius = 10;
inline constexpr qreal kGlassShadowOffsetY = 4;
inline constexpr qreal kGlassShadowBlur = 16;
inline constexpr qreal kBackdropBlurSigma = 12;
} // namespace metrics

// One theme: the palette, the text styles and the component settings as the
// toolkit takes them (a QPalette plus a style sheet).
struct ThemeData {
  Brightness brightness = Brightness::Dark;
  Palette colors = kDarkPalette;
  TextTheme text;
  QFont defaultFont;
  QPalette palette;
  QString styleSheet;
};

} // namespace theme
