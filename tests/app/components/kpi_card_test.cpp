/*
 * Checks the KPI cards: how LiveKpiCard turns Fields into text, when its change row shows and in
 * which color, how a new value runs through intermediate numbers on screen, and how the refreshing
 * flag recolors the pulsing dot. compact builds the minimal Fields that each test then adjusts,
 * and setFields carries every change after construction. The last test renders a row of cards
 * beside a static KpiCard, saves the picture and samples the top edge of each.
 */
#include "components/format.h"
#include "components/kpi_card.h"
#include "components/live_kpi_card.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/colors.h"
#include "theme/pulsing_dot.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>

namespace {

using components::LiveKpiCard;
using Fields = LiveKpiCard::Fields;

// Only a label and a value are set; the rest keep their defaults, which gives the compact number
// form with no decimals and no change row.
Fields compact(double value) {
  Fields fields;
  fields.label = QStringLiteral("Tasks");
  fields.value = value;
  return fields;
}

TEST(LiveKpiCardFormat, BuiltInFormatsAndTheFormatter) {
  const auto withDecimals = [](int decimals, QString suffix) {
    Fields f = compact(0);
    f.decimals = decimals;
    f.suffix = std::move(suffix);
    return f;
  };
  Fields percent = withDecimals(2, QStringLiteral("%"));
  Fields usd = withDecimals(2, QStringLiteral(" ignored"));
  usd.formatter = [](double x) { return components::fmtUsd(x); };
  const Fields plain = withDecimals(0, QString());
  const Fields tasks = withDecimals(0, QStringLiteral(" tasks"));

  const struct {
    const Fields* fields;
    double x;
    const char* text;
  } cases[] = {
      {&plain, 999.9, "999"},   {&plain, 1000, "1.0k"},       {&plain, 2'500'000, "2.5M"},
      {&plain, -5.7, "-5"},     {&plain, -2500, "-2500"},     {&plain, 0, "0"},
      {&tasks, 15, "15 tasks"}, {&tasks, 1500, "1.5k tasks"}, {&percent, 1.234, "1.23%"},
      {&usd, 1.234, "$1.23"},   {&usd, 0.05, "$0.050"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LiveKpiCard::format(*c.fields, c.x), QString::fromLatin1(c.text)) << c.x;
  }
}

// The row shows only when previous is above zero. The arrow and color follow the sign of the text,
// so 100.02 against 100 rounds to +0.0% and still gets the up arrow in the success color.
TEST(LiveKpiCard, DeltaRowFollowsPrevious) {
  const struct {
    std::optional<double> previous;
    double value;
    bool shown;
    const char* arrow;
    const char* delta;
    QRgb color;
  } cases[] = {
      {std::nullopt, 120, false, "", "", 0},
      {0.0, 120, false, "", "", 0},
      {-4.0, 120, false, "", "", 0},
      {100.0, 120, true, "\u25B2", "+20.0%", theme::fixed::kSuccess},
      {100.0, 80, true, "\u25BC", "-20.0%", theme::fixed::kError},
      {100.0, 100.02, true, "\u25B2", "+0.0%", theme::fixed::kSuccess},
  };
  for (const auto& c : cases) {
    Fields fields = compact(c.value);
    fields.previous = c.previous;
    fields.deltaLabel = QStringLiteral("vs prev 24h");
    LiveKpiCard card(fields);
    EXPECT_EQ(card.deltaShown(), c.shown) << c.value;
    if (c.shown) {
      EXPECT_EQ(card.arrowText(), QString::fromUtf8(c.arrow));
      EXPECT_EQ(card.deltaText(), QString::fromLatin1(c.delta));
      EXPECT_EQ(card.deltaColor().rgba(), c.color);
    }
  }
}

// A newly built card shows its number at once, with no run, and shows its label upper-cased.
TEST(LiveKpiCard, ShowsTheValueAtOnceWhenCreated) {
  LiveKpiCard card(compact(42));
  EXPECT_FALSE(card.isRunning());
  EXPECT_EQ(card.valueText(), QStringLiteral("42"));
  EXPECT_EQ(card.labelText(), QStringLiteral("TASKS"));
}

TEST(LiveKpiCard, ValueRunsThroughIntermediateNumbersAndLandsExactly) {
  Fields fields = compact(10);
  fields.decimals = 3; // every intermediate number is visible in the text
  LiveKpiCard card(fields);
  card.show();

  // A new value on a shown card starts a run rather than jumping straight to the new number.
  fields.value = 20.1;
  card.setFields(fields);
  ASSERT_TRUE(card.isRunning());

  std::set<QString> seen;
  QElapsedTimer clock;
  clock.start();
  bool wentBackwards = false;
  double last = card.shownNumber();
  // Sampled every 10 ms for at most 3 s; the shown number must never fall while it climbs from 10
  // to 20.1.
  while (card.isRunning() && clock.elapsed() < 3000) {
    test_support::spinFor(std::chrono::milliseconds(10));
    if (card.shownNumber() < last) {
      wentBackwards = true;
    }
    last = card.shownNumber();
    seen.insert(card.valueText());
  }
  EXPECT_FALSE(card.isRunning());
  EXPECT_FALSE(wentBackwards);
  // Numbers strictly between the two values appeared (how many depends on
  // how busy the machine is; at least one always shows).
  int between = 0;
  for (const QString& text : seen) {
    const double x = text.toDouble();
    between += (x > 10 && x < 20.1) ? 1 : 0;
  }
  EXPECT_GE(between, 1);
  EXPECT_EQ(card.shownNumber(), 20.1); // exactly, not within a tolerance
  EXPECT_EQ(card.valueText(), QStringLiteral("20.100"));
}

// In the compact form the run must still show at least one whole number strictly between 10 and
// 20.
TEST(LiveKpiCard, CompactRunFromTenToTwentyPassesFifteenish) {
  LiveKpiCard card(compact(10));
  card.show();
  Fields next = compact(20);
  card.setFields(next);
  std::set<QString> seen;
  ASSERT_TRUE(test_support::waitUntil([&] {
    seen.insert(card.valueText());
    return !card.isRunning();
  }));
  int between = 0;
  for (const QString& text : seen) {
    between += (text.toInt() > 10 && text.toInt() < 20) ? 1 : 0;
  }
  EXPECT_GE(between, 1);
  EXPECT_EQ(card.valueText(), QStringLiteral("20"));
}

TEST(LiveKpiCard, NewValueMidRunStartsFromTheNumberOnScreen) {
  LiveKpiCard card(compact(0));
  card.show();
  card.setFields(compact(1000));
  // Waiting until the run has left 0 makes the reversal below start from a number strictly between
  // the two ends.
  ASSERT_TRUE(test_support::waitUntil([&] { return card.shownNumber() > 0; }));
  const double onScreen = card.shownNumber();
  ASSERT_GT(onScreen, 0);
  ASSERT_LT(onScreen, 1000);
  card.setFields(compact(-1000));
  // The new run begins where the old one was, not at 0 or 1000.
  EXPECT_DOUBLE_EQ(card.shownNumber(), onScreen);
  ASSERT_TRUE(test_support::waitUntil([&] { return !card.isRunning(); }));
  EXPECT_EQ(card.shownNumber(), -1000);
}

// The refreshing flag only recolors the dot: the same dot object stays, its pulse keeps its
// current scale, and a number run already under way is neither restarted nor moved.
TEST(LiveKpiCard, RefreshingTurnsTheDotGreenWithoutRestartingAnything) {
  Fields fields = compact(0);
  LiveKpiCard card(fields);
  card.show();
  theme::PulsingDot* dot = card.dot();
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->color().rgba(), theme::fixed::kAccent);

  fields.value = 1000;
  card.setFields(fields);
  // Both the number run and the dot's pulse must be under way, so that the checks below can tell a
  // restart from a continuation.
  ASSERT_TRUE(test_support::waitUntil(
      [&] { return card.shownNumber() > 0 && dot->scale() > theme::PulsingDot::kMinScale; }));
  ASSERT_TRUE(card.isRunning());
  const double numberBefore = card.shownNumber();
  const double scaleBefore = dot->scale();
  ASSERT_GT(scaleBefore, theme::PulsingDot::kMinScale); // the pulse is under way

  fields.refreshing = true;
  card.setFields(fields); // same value, new flag
  EXPECT_EQ(card.dot(), dot);
  EXPECT_EQ(dot->color().rgba(), theme::fixed::kSuccess);
  EXPECT_TRUE(dot->isPulsing());
  EXPECT_DOUBLE_EQ(dot->scale(), scaleBefore);
  EXPECT_TRUE(card.isRunning());
  EXPECT_DOUBLE_EQ(card.shownNumber(), numberBefore);

  fields.refreshing = false;
  card.setFields(fields);
  EXPECT_EQ(dot->color().rgba(), theme::fixed::kAccent);
}

// Builds three live cards and one static card at a fixed width, renders them and saves the
// picture, then samples each card's top edge: the live card draws an accent line there, the static
// card does not.
TEST(KpiCards, RenderForEyes) {
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);

  Fields tasks = compact(1234);
  tasks.previous = 1000;
  tasks.deltaLabel = QStringLiteral("vs prev 24h");
  Fields rate;
  rate.label = QStringLiteral("Retry rate");
  rate.value = 0.2;
  rate.previous = 0.25;
  rate.deltaLabel = QStringLiteral("vs prev 24h");
  // The formatter scales the fraction to a percentage, so 0.2 shows as 20.0%.
  rate.formatter = [](double x) { return components::toFixed(x * 100, 1) + QLatin1Char('%'); };
  rate.refreshing = true;
  Fields agents = compact(3);
  agents.label = QStringLiteral("Agents");

  for (LiveKpiCard* card :
       {new LiveKpiCard(tasks), new LiveKpiCard(rate), new LiveKpiCard(agents)}) {
    card->setFixedWidth(180);
    layout->addWidget(card, 0, Qt::AlignTop);
  }
  auto* top =
      new components::KpiCard(QStringLiteral("Top model"), QStringLiteral("$1.20\nclaude-sonnet"));
  top->setFixedWidth(180);
  layout->addWidget(top, 0, Qt::AlignTop);
  row.resize(row.sizeHint());
  row.show();
  test_support::spinFor(std::chrono::milliseconds(50));
  const QImage image = test_support::render(row);
  test_support::saveForEyes(image, QStringLiteral("kpi_cards.png"));

  // The live card's top line is accent at 55 % over the canvas; the static card has none.
  auto* live = row.findChildren<LiveKpiCard*>().first();
  const QPoint lineSpot = live->geometry().topLeft() + QPoint(live->width() / 2, 0);
  EXPECT_TRUE(test_support::near(
      image.pixel(lineSpot),
      test_support::blend(theme::fixed::kAccentLine, theme::kDarkPalette.canvas), 12))
      << test_support::hex(image.pixel(lineSpot)).toStdString();
  const QPoint staticTop = top->geometry().topLeft() + QPoint(top->width() / 2, 0);
  EXPECT_FALSE(test_support::near(
      image.pixel(staticTop),
      test_support::blend(theme::fixed::kAccentLine, theme::kDarkPalette.canvas), 12));
  // The static card keeps its value text as given, line break included, and upper-cases its label.
  EXPECT_EQ(top->valueText(), QStringLiteral("$1.20\nclaude-sonnet"));
  EXPECT_EQ(top->labelText(), QStringLiteral("TOP MODEL"));
}

} // namespace
