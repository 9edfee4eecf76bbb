#pragma once

#include "theme/theme_data.h"

#include <QMargins>
#include <QRgb>
#include <QString>
#include <QStringView>

#include <cstdint>

// The small pieces every chart shares: duration text, event-type colours, the
// local-model test, short day labels and the look of chart tooltips.
namespace components::charts {

// "999ms", "1.5s", "120.0m": milliseconds below a second, seconds below a
// minute, minutes above (no hour unit).
[[nodiscard]] QString formatDurationMs(std::int64_t ms);

// The colour of an agent event type; retries are always amber. Exact,
// case-sensitive comparison; an unknown type is slate.
[[nodiscard]] QRgb eventTypeColor(QStringView type, bool isRetry = false);

// Whether a model name (any letter case) names a locally hosted model.
[[nodiscard]] bool isLocalModel(QStringView model);

// "2025-03-07" -> "03-07": a text of 10 or more characters loses its first 5.
[[nodiscard]] QString shortDayLabel(const QString& day);

// The look of a chart's tooltip box; the chart supplies the text.
struct TooltipSettings {
  qreal radius = 6;
  qreal gap = 8; // between the box and the touched point or bar
  qreal maxContentWidth = 120;
  QMargins padding{16, 8, 16, 8};
  QRgb border = 0;
  qreal borderWidth = 1;
  QRgb background = 0;
};

[[nodiscard]] TooltipSettings monitorLineTooltip();
[[nodiscard]] TooltipSettings monitorBarTooltip();
[[nodiscard]] QRgb chartTooltipBackground();
// Size 11, line height 1.35, white; a fresh value at every call.
[[nodiscard]] theme::TextStyle chartTooltipTextStyle();

} // namespace components::charts
