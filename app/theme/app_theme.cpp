/*
 * Builds the dark and light themes from their palettes and installs one on the application.
 * buildTheme derives the text styles, the default font, a QPalette and a style sheet from a single
 * Palette. dark() and light() each build their theme once, on first call, and then return the same
 * object. apply sets the Fusion style, the palette, the font and the sheet, then installs the
 * keyboard focus ring. The other helpers make themed widgets, glass decorations and css colour
 * strings.
 */
#include "theme/app_theme.h"

#include "theme/app_fonts.h"
#include "theme/glass_panel.h"
#include "theme/keyboard_focus.h"
#include "theme/mesh_background.h"
#include "theme/pulsing_dot.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

namespace theme {
namespace {

// Sizes are pixel sizes, turned into fonts by TextStyle::font through AppFonts.
TextTheme textTheme(const Palette& colors) {
  return TextTheme{
      .bodyMedium = {.size = 13, .weight = 400, .lineHeight = 1.5, .color = colors.text},
      .bodySmall = {.size = 12, .weight = 400, .color = colors.secondaryText},
      .labelLarge = {.size = 13, .weight = 600, .color = colors.text},
      .titleLarge = {.size = 18, .weight = 700, .letterSpacing = -0.3, .color = colors.strongText},
      .titleMedium = {.size = 14, .weight = 600, .color = colors.text},
  };
}

QPalette qtPalette(const Palette& colors) {
  QPalette palette;
  const auto set = [&palette](QPalette::ColorRole role, QRgb value) {
    // QPalette::All sets the colour in the active, inactive and disabled groups alike.
    palette.setColor(QPalette::All, role, color(value));
  };
  set(QPalette::Window, colors.canvas);
  set(QPalette::WindowText, colors.text);
  set(QPalette::Base, colors.inputFill);
  set(QPalette::AlternateBase, colors.surface);
  set(QPalette::Text, colors.text);
  set(QPalette::Button, colors.surface);
  set(QPalette::ButtonText, colors.text);
  set(QPalette::BrightText, colors.error);
  set(QPalette::Highlight, colors.accent);
  set(QPalette::HighlightedText, colors.onAccent);
  set(QPalette::PlaceholderText, colors.muted);
  set(QPalette::ToolTipBase, colors.surface);
  set(QPalette::ToolTipText, colors.text);
  set(QPalette::Link, colors.accent);
  set(QPalette::LinkVisited, colors.violet);
  set(QPalette::Mid, colors.border);
  // Must come after the All settings above; done first, they would overwrite these disabled
  // colours.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, color(colors.muted));
  }
  return palette;
}

// Component settings the palette cannot express: buttons, text fields, scroll bars.
QString styleSheet(const Palette& c) {
  // Keeps the handle's corner radius at most half the bar's thickness: for example, a thickness of
  // 8 and a radius of 6 give 4.
  const int scrollRadius = std::min(metrics::kScrollbarRadius, metrics::kScrollbarThickness / 2);
  // Each arg call fills the lowest-numbered markers still left, so the chain must follow %1 to %14
  // in order; %3, %7 and %8 appear several times and each takes one value. The disabled filled
  // button, for example, gets the accent at 35 %.
  return QStringLiteral(R"(
QPushButton { outline: none; }
QPushButton[variant="filled"] {
  background: %1; color: %2; border: none; border-radius: %3px;
  padding: 8px 16px; font-size: %4px; font-weight: 600;
}
QPushButton[variant="filled"]:disabled { background: %5; color: %6; }
QPushButton[variant="outlined"] {
  background: transparent; color: %7; border: 1px solid %8; border-radius: %3px;
  padding: 7px 14px; font-size: %4px; font-weight: 500;
}
QPushButton[variant="outlined"]:hover { background: %9; }
QLineEdit, QPlainTextEdit {
  background: %10; color: %7; border: 1px solid %8; border-radius: %3px; padding: 6px 8px;
  selection-background-color: %1; selection-color: %2;
}
QLineEdit:focus, QPlainTextEdit:focus { border-color: %1; }
QScrollBar:vertical { background: transparent; width: %11px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: %11px; margin: 0; }
QScrollBar::handle { background: %12; border-radius: %13px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollArea { background: transparent; border: none; }
QToolTip { background: %14; color: %7; border: 1px solid %8; padding: 4px 6px; }
)")
      .arg(AppTheme::css(c.accent), AppTheme::css(c.onAccent))
      .arg(metrics::kControlRadius)
      .arg(metrics::kButtonLabelSize)
      .arg(AppTheme::css(withOpacity(c.accent, 0.35)), AppTheme::css(c.muted),
           AppTheme::css(c.text), AppTheme::css(c.border), AppTheme::css(fixed::kAccentFill),
           AppTheme::css(c.inputFill))
      .arg(metrics::kScrollbarThickness)
      .arg(AppTheme::css(withOpacity(c.accent, 0.45)))
      .arg(scrollRadius)
      .arg(AppTheme::css(c.surface));
}

} // namespace

QFont TextStyle::font() const {
  // letterSpacing reaches only the sans font; a mono style ignores it.
  return mono ? AppFonts::mono(size, weight) : AppFonts::sans(size, weight, letterSpacing);
}

ThemeData AppTheme::buildTheme(Brightness brightness) {
  const Palette& colors = paletteFor(brightness);
  ThemeData theme;
  theme.brightness = brightness;
  theme.colors = colors;
  theme.text = textTheme(colors);
  // Widgets that set no font of their own get bodyMedium's face, size and weight.
  theme.defaultFont = theme.text.bodyMedium.font();
  theme.palette = qtPalette(colors);
  theme.styleSheet = styleSheet(colors);
  return theme;
}

const ThemeData& AppTheme::dark() {
  // A function-local static is built once, even with concurrent callers, and lives until exit, so
  // the returned references stay valid.
  static const ThemeData theme = buildTheme(Brightness::Dark);
  return theme;
}

const ThemeData& AppTheme::light() {
  static const ThemeData theme = buildTheme(Brightness::Light);
  return theme;
}

const ThemeData& AppTheme::of(Brightness brightness) {
  // Any value other than Dark selects the light theme.
  return brightness == Brightness::Dark ? dark() : light();
}

void AppTheme::apply(QApplication& app, const ThemeData& theme) {
  // Fusion draws the same on every platform and honours the palette fully,
  // so the system's own light or dark appearance never leaks in.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    QApplication::setStyle(fusion);
  }
  QApplication::setPalette(theme.palette);
  QApplication::setFont(theme.defaultFont);
  // Set after the palette and the font, so its rules win for the widgets they match.
  app.setStyleSheet(theme.styleSheet);
  KeyboardFocus::install(app);
}

MeshBackground* AppTheme::meshBackground(Brightness brightness, QWidget* child) {
  return new MeshBackground(brightness, child);
}

GlassDecoration AppTheme::glassDecoration(Brightness brightness) {
  // Only the colours depend on the brightness; the radius and the shadow's geometry come from
  // metrics.
  const Palette& colors = paletteFor(brightness);
  return GlassDecoration{
      .fill = color(colors.glassFill),
      .border = color(colors.border),
      .radius = metrics::kGlassRadius,
      .shadowColor = color(colors.glassShadow),
      .shadowOffset = QPointF(0, metrics::kGlassShadowOffsetY),
      .shadowBlur = metrics::kGlassShadowBlur,
  };
}

GlassPanel* AppTheme::glassPanel(Brightness brightness, QWidget* child, QMargins padding) {
  return new GlassPanel(glassDecoration(brightness), child, padding);
}

PulsingDot* AppTheme::animatedDot(const QColor& color, qreal size) {
  return new PulsingDot(color, size);
}

void AppTheme::setTextLook(QWidget* widget, const QFont& font, const QColor& textColor) {
  widget->setFont(font);
  // Starts from the widget's own palette, so every role except these two keeps its colour.
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, textColor);
  palette.setColor(QPalette::Text, textColor);
  widget->setPalette(palette);
}

void AppTheme::setTextStyle(QWidget* widget, const TextStyle& style) {
  setTextLook(widget, style.font(), color(style.color));
}

QString AppTheme::css(QRgb value) {
  // The QRgb is read as ARGB, with its alpha kept.
  return css(QColor::fromRgba(value));
}

// Alpha is written as 0 to 255: the accent 0xFF5BCFF0 at 35 % gives "rgba(91, 207, 240, 89)".
QString AppTheme::css(const QColor& value) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(value.red())
      .arg(value.green())
      .arg(value.blue())
      .arg(value.alpha());
}

} // namespace theme
