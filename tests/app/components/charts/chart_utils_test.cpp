/*
 * Table-driven checks of the standalone chart helpers. Each test lists inputs with the exact text,
 * colour or flag expected, then loops over them. The input goes into the failure message so a
 * broken row is easy to find. Duration text, event colours, local-model detection, day labels and
 * tooltip settings are each checked on their own, with no widget shown.
 */
#include "components/charts/chart_utils.h"
#include "theme/colors.h"

#include <gtest/gtest.h>

namespace {

using namespace components::charts;

// Below 1000 ms the raw milliseconds are printed, negatives included. Up to a minute, seconds get
// one decimal, so 1550 gives 1.6s and 59999 rounds to 60.0s rather than switching units. From
// 60000 on, minutes get one decimal and there is no hour unit, so 7200000 gives 120.0m.
TEST(FormatDurationMs, UnitBoundaries) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "0ms"},      {999, "999ms"},  {-5, "-5ms"},          {-2000, "-2000ms"},
      {1000, "1.0s"},  {1540, "1.5s"},  {1550, "1.6s"},        {59999, "60.0s"},
      {60000, "1.0m"}, {90000, "1.5m"}, {7'200'000, "120.0m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDurationMs(c.ms), QString::fromLatin1(c.text)) << c.ms;
  }
}

// A retry flag wins over every type, even an empty one. Otherwise the type must match exactly and
// case-sensitively, so lower case, a trailing space or an unlisted type such as TOOL_CALL falls
// back to slate.
TEST(EventTypeColor, FirstMatchingRuleDecides) {
  using namespace theme::chart;
  const struct {
    const char* type;
    bool retry;
    QRgb color;
  } cases[] = {
      {"SESSION_START", false, kCyan},
      {"SESSION_END", false, kCyan},
      {"TOKEN_USAGE", false, kViolet},
      {"SUBAGENT", false, kGreen},
      {"COMPACTION", false, kRed},
      {"TASK_COMPLETE", false, kSkyBlue},
      {"EDIT", false, kAmber},
      {"TEST_FAIL", false, kAmber},
      {"DIFF_REJECTED", false, kAmber},
      {"SESSION_START", true, kAmber},
      {"", true, kAmber},
      {"session_start", false, kSlate},
      {"", false, kSlate},
      {"TOOL_CALL", false, kSlate},
      {"EDIT ", false, kSlate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eventTypeColor(QString::fromLatin1(c.type), c.retry), c.color)
        << c.type << " retry=" << c.retry;
  }
}

// A name counts as local if it has a known prefix (compared without case), equals the bare word
// local, or contains a loopback or any-address host anywhere in it. The prefix must start the
// name, so my-ollama/llama is not local, and locals is not the bare word.
TEST(IsLocalModel, PrefixesEqualityAndHosts) {
  const struct {
    const char* model;
    bool local;
  } cases[] = {
      {"ollama/llama3", true},
      {"OLLAMA/llama3", true},
      {"OlLaMa/qwen", true},
      {"local/phi", true},
      {"local-mistral", true},
      {"LM-Studio/deepseek", true},
      {"llamafile/tiny", true},
      {"local", true},
      {"LOCAL", true},
      {"http://127.0.0.1:11434/v1/chat", true},
      {"proxy@localhost", true},
      {"bind-0.0.0.0", true},
      {"locals", false},
      {"gpt-4o", false},
      {"claude-sonnet-4", false},
      {"my-ollama/llama", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLocalModel(QString::fromLatin1(c.model)), c.local) << c.model;
  }
}

// Strings of ten characters or more lose their first five, so a full timestamp keeps its time
// part. Shorter strings, like the nine-character 2025-3-07, come back unchanged.
TEST(ShortDayLabel, DropsTheYearFromTenCharactersOn) {
  const struct {
    const char* day;
    const char* label;
  } cases[] = {
      {"2025-03-07", "03-07"},
      {"2025-03-07T10:00:00Z", "03-07T10:00:00Z"},
      {"2025-3-07", "2025-3-07"},
      {"today", "today"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortDayLabel(QString::fromLatin1(c.day)), QString::fromLatin1(c.label)) << c.day;
  }
}

// The line and bar tooltips differ only in their maximum content width. Every other field and the
// text style are pinned to exact ARGB values, so any theme change to them fails here.
TEST(ChartTooltips, LineAndBarSettings) {
  const TooltipSettings line = monitorLineTooltip();
  const TooltipSettings bar = monitorBarTooltip();
  EXPECT_EQ(line.maxContentWidth, 120);
  EXPECT_EQ(bar.maxContentWidth, 220);
  for (const TooltipSettings& s : {line, bar}) {
    EXPECT_EQ(s.radius, 6);
    EXPECT_EQ(s.gap, 8);
    EXPECT_EQ(s.border, 0x475BCFF0u);
    EXPECT_EQ(s.borderWidth, 1);
    EXPECT_EQ(s.background, 0xFF1A2235u);
  }
  EXPECT_EQ(chartTooltipBackground(), 0xFF1A2235u);
  const theme::TextStyle text = chartTooltipTextStyle();
  EXPECT_EQ(text.size, 11);
  EXPECT_EQ(text.lineHeight, 1.35);
  EXPECT_EQ(text.color, 0xFFF8FAFCu);
  EXPECT_FALSE(text.mono);
}

} // namespace
