/*
 * Replaces a colour's alpha with an opacity clamped to 0..1 and scaled to 0..255.
 */
#include "theme/colors.h"

#include <algorithm>
#include <cmath>

namespace theme {

QColor withOpacity(QRgb argb, qreal opacity) {
  QColor result = QColor::fromRgba(argb);
  // 0.35 gives lround(89.25) = 89; 1.5 clamps to 1.0 and gives 255.
  result.setAlpha(static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0)));
  return result;
}

} // namespace theme
