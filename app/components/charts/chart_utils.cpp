/*
 * Small pure helpers the charts share: duration text, a lookup from event type to colour, a name
 * test for locally hosted models, shortened day labels and the look of the tooltips. The lookups
 * walk constant tables in order, and the first entry that matches decides. The bar tooltip starts
 * from the line tooltip and changes only its content width.
 */
#include "components/charts/chart_utils.h"

#include "components/format.h"
#include "theme/colors.h"

#include <array>

namespace components::charts {
namespace {

constexpr qreal kLineTooltipMaxWidth = 120;
constexpr qreal kBarTooltipMaxWidth = 220;
constexpr qreal kTooltipTextSize = 11;
constexpr qreal kTooltipLineHeight = 1.35;
constexpr qsizetype kShortDayMinLength = 10;
constexpr qsizetype kShortDayDrop = 5;

struct TypeColor {
  const char* type;
  QRgb color;
};

// Matching is exact, so each type that shares a colour still needs its own entry.
constexpr std::array kEventTypeColors{
    TypeColor{"SESSION_START", theme::chart::kCyan},
    TypeColor{"SESSION_END", theme::chart::kCyan},
    TypeColor{"TOKEN_USAGE", theme::chart::kViolet},
    TypeColor{"SUBAGENT", theme::chart::kGreen},
    TypeColor{"COMPACTION", theme::chart::kRed},
    TypeColor{"TASK_COMPLETE", theme::chart::kSkyBlue},
    TypeColor{"EDIT", theme::chart::kAmber},
    TypeColor{"TEST_FAIL", theme::chart::kAmber},
    TypeColor{"DIFF_REJECTED", theme::chart::kAmber},
};

constexpr std::array kLocalPrefixes{"ollama/", "local/", "local-", "lm-studio/", "llamafile/"};
constexpr std::array kLocalHosts{"localhost", "127.0.0.1", "0.0.0.0"};

} // namespace

// For example 999 gives "999ms", 1500 gives "1.5s" and 90000 gives "1.5m"; a negative value takes
// the first branch, so -5 gives "-5ms".
QString formatDurationMs(std::int64_t ms) {
  if (ms < 1000) {
    return QString::number(ms) + QLatin1String("ms");
  }
  if (ms < 60000) {
    return toFixed(static_cast<double>(ms) / 1000.0, 1) + QLatin1Char('s');
  }
  return toFixed(static_cast<double>(ms) / 60000.0, 1) + QLatin1Char('m');
}

// The retry test comes before the table, so a retried event is amber whatever its type.
QRgb eventTypeColor(QStringView type, bool isRetry) {
  if (isRetry) {
    return theme::chart::kAmber;
  }
  for (const TypeColor& entry : kEventTypeColors) {
    if (type == QLatin1String(entry.type)) {
      return entry.color;
    }
  }
  return theme::chart::kSlate;
}

bool isLocalModel(QStringView model) {
  // Lowercased once, so the prefix, exact-name and host tests all ignore letter case.
  const QString name = model.toString().toLower();
  for (const char* prefix : kLocalPrefixes) {
    if (name.startsWith(QLatin1String(prefix))) {
      return true;
    }
  }
  // A bare "local" matches neither the "local/" nor the "local-" prefix, so it is tested on its
  // own.
  if (name == QLatin1String("local")) {
    return true;
  }
  // Hosts match anywhere in the name, so "my-localhost-model" counts as local too.
  for (const char* host : kLocalHosts) {
    if (name.contains(QLatin1String(host))) {
      return true;
    }
  }
  return false;
}

// A shorter text is kept whole; a longer one loses exactly five characters whatever they are, so
// "abcdefghijkl" becomes "fghijkl".
QString shortDayLabel(const QString& day) {
  return day.size() < kShortDayMinLength ? day : day.mid(kShortDayDrop);
}

TooltipSettings monitorLineTooltip() {
  TooltipSettings settings;
  settings.maxContentWidth = kLineTooltipMaxWidth;
  settings.border = theme::chart::kTooltipBorder;
  settings.background = chartTooltipBackground();
  return settings;
}

// Identical to the line tooltip except for a content width of 220 instead of 120.
TooltipSettings monitorBarTooltip() {
  TooltipSettings settings = monitorLineTooltip();
  settings.maxContentWidth = kBarTooltipMaxWidth;
  return settings;
}

QRgb chartTooltipBackground() {
  return theme::chart::kTooltipFill;
}

theme::TextStyle chartTooltipTextStyle() {
  theme::TextStyle style;
  style.size = kTooltipTextSize;
  style.lineHeight = kTooltipLineHeight;
  style.color = theme::chart::kWhite;
  return style;
}

} // namespace components::charts
