#pragma once

#include <QColor>
#include <QRgb>

// Every colour of the application is named here once, as 0xAARRGGBB.
namespace theme {

enum class Brightness { Dark, Light };

// The palette by role; each theme has one value per role.
struct Palette {
  QRgb canvas;
  QRgb surface;
  QRgb text;
  QRgb strongText;
  QRgb secondaryText;
  QRgb muted;
  QRgb accent;
  QRgb violet;
  QRgb error;
  QRgb onAccent;
  QRgb onError;
  QRgb border;
  QRgb inputFill;
  QRgb glassFill;
  QRgb glassShadow;
};

inline constexpr Palette kDarkPalette{
    .canvas = 0xFF0B0F19,
    .surface = 0xFF141A28,
    .text = 0xFFE8ECF4,
    .strongText = 0xFFF8FAFC,
    .secondaryText = 0xFF94A3B8,
    .muted = 0xFF64748B,
    .accent = 0xFF5BCFF0,
    .violet = 0xFFA78BFA,
    .error = 0xFFF87171,
    .onAccent = 0xFF0B0F19,
    .onError = 0xFF000000,
    .border = 0x0FFFFFFF,
    .inputFill = 0x52000000,
    .glassFill = 0x0AFFFFFF,
    .glassShadow = 0x59000000, // black at 35 %
};

inline constexpr Palette kLightPalette{
    .canvas = 0xFFEEF2F8,
    .surface = 0xFFFFFFFF,
    .text = 0xFF0F172A,
    .strongText = 0xFF0F172A,
    .secondaryText = 0xFF475569,
    .muted = 0xFF64748B,
    .accent = 0xFF0E9EB0,
    .violet = 0xFF7C3AED,
    .error = 0xFFF87171,
    .onAccent = 0xFFFFFFFF,
    .onError = 0xFFFFFFFF,
    .border = 0x140B0F19,
    .inputFill = 0xFFFFFFFF,
    .glassFill = 0xB8FFFFFF,
    .glassShadow = 0x0F0F172A, // 0xFF0F172A at 6 %
};

[[nodiscard]] constexpr const Palette& paletteFor(Brightness brightness) {
  return brightness == Brightness::Dark ? kDarkPalette : kLightPalette;
}

// Fixed colours that the pages use in both themes.
namespace fixed {
inline constexpr QRgb kAccent = 0xFF5BCFF0;
inline constexpr QRgb kAccentFill = 0x1F5BCFF0; // accent at 12 %: selections, chips, hover overlays
inline constexpr QRgb kAccentBorder = 0x595BCFF0; // accent at 35 %
inline constexpr QRgb kViolet = 0xFFA78BFA;
inline constexpr QRgb kText = 0xFFE8ECF4;
inline constexpr QRgb kSecondaryText = 0xFF94A3B8;
inline constexpr QRgb kMuted = 0xFF64748B;
inline constexpr QRgb kCanvas = 0xFF0B0F19;
inline constexpr QRgb kError = 0xFFF87171;
inline constexpr QRgb kSuccess = 0xFF34D399;
inline constexpr QRgb kWarning = 0xFFFBBF24;
inline constexpr QRgb kNavHoverFill = 0x0FFFFFFF;
inline constexpr QRgb kStatusBarFill = 0x52000000;
inline constexpr QRgb kStatusBarFillLight = 0x99FFFFFF; // white at 60 %
inline constexpr QRgb kNoticeFill =
    0xFF141A28; // raised surfaces: notices, popup headers, value boxes
inline constexpr QRgb kRetryFill = 0x1AF87171; // error at 10 %: a retry signal's popup header
inline constexpr QRgb kDivider = 0x1FFFFFFF;   // white at 12 %: a line under a header strip
inline constexpr QRgb kBackdrop = 0x8A000000;  // black at 54 %: behind a modal card
inline constexpr QRgb kGlowLight = 0xFF0E9EB0;
inline constexpr QRgb kAccentLine = 0x8C5BCFF0; // accent at 55 %: the live card's top line

// The coding tools' brand colours.
inline constexpr QRgb kBrandCursor = 0xFF6C71C4;
inline constexpr QRgb kBrandClaudeCode = 0xFFD97757;
inline constexpr QRgb kBrandWarp = 0xFF38BDF8;
inline constexpr QRgb kBrandWindsurf = 0xFF34D399;
inline constexpr QRgb kBrandCline = 0xFFA78BFA;
inline constexpr QRgb kBrandAider = 0xFF859900;
inline constexpr QRgb kBrandContinue = 0xFF5BCFF0;
inline constexpr QRgb kBrandCopilot = 0xFF94A3B8;
inline constexpr QRgb kBrandUnknown = 0xFF64748B;
} // namespace fixed

// The charts' palette, the same under both themes.
namespace chart {
inline constexpr QRgb kCyan = 0xFF5BCFF0;
inline constexpr QRgb kAmber = 0xFFFBBF24;
inline constexpr QRgb kGreen = 0xFF34D399;
inline constexpr QRgb kRed = 0xFFF87171;
inline constexpr QRgb kViolet = 0xFFA78BFA;
inline constexpr QRgb kSkyBlue = 0xFF38BDF8;
inline constexpr QRgb kSlate = 0xFF64748B; // axis labels, legends, empty texts
inline constexpr QRgb kLight = 0xFFE8ECF4; // bottom labels
inline constexpr QRgb kWhite = 0xFFF8FAFC; // tooltip text, ring titles
inline constexpr QRgb kGrid = 0x0FFFFFFF;  // white at alpha 0x0F
inline constexpr QRgb kTooltipFill = 0xFF1A2235;
inline constexpr QRgb kTooltipBorder = 0x475BCFF0;     // cyan at alpha 0x47
inline constexpr QRgb kPlotCanvas = 0xFF0B0F19;        // the waterfall's rows, text on bars
inline constexpr QRgb kPopupFill = fixed::kNoticeFill; // a tapped segment's detail
inline constexpr QRgb kHourlyBar = 0xD95BCFF0;         // cyan at 85 %
inline constexpr QRgb kRetryFill = 0x1FFBBF24;         // amber at 12 %
inline constexpr QRgb kTasksFill = 0x1A5BCFF0;         // cyan at 10 %
} // namespace chart

// The colour with its alpha replaced by the given opacity (0..1).
[[nodiscard]] QColor withOpacity(QRgb color, qreal opacity);
[[nodiscard]] inline QColor color(QRgb argb) {
  return QColor::fromRgba(argb);
}

} // namespace theme
