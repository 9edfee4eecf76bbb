/*
 * Holds the padding, row gap, colours and fonts that KpiCard and LiveKpiCard both use, so the two
 * cards look alike.
 */
#pragma once

#include "theme/app_fonts.h"
#include "theme/colors.h"

#include <QFont>
#include <QMargins>

// The look the two KPI cards share.
namespace components::kpi_style {

inline constexpr QMargins kPadding{12, 10, 12, 12};
inline constexpr int kRowGap = 6;
inline constexpr QRgb kLabelColor = theme::fixed::kMuted;
inline constexpr QRgb kValueColor = theme::fixed::kAccent;

[[nodiscard]] inline QFont labelFont() {
  return theme::AppFonts::sans(10, 700, 0.5);
}
[[nodiscard]] inline QFont valueFont() {
  return theme::AppFonts::mono(20, 600);
}

} // namespace components::kpi_style
