/*
 * Checks the chart furniture: ChartCard wraps a chart widget in a titled panel whose body has
 * exactly the requested height, and LegendDot paints a coloured dot ahead of its label.
 */
#include "components/charts/chart_card.h"
#include "components/charts/legend_dot.h"
#include "components/cursor_panel.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/colors.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

using namespace components::charts;

TEST(ChartCard, TitledPanelWithABodyOfExactlyTheHeight) {
  // Each height is tried on a card resized far taller than needed; the chart must still get
  // exactly that height, and the header shows the title in capitals.
  for (const int height : {240, 220, 200}) {
    auto* chart = new QLabel(QStringLiteral("chart"));
    ChartCard card(QStringLiteral("Task status"), chart, height);
    card.resize(400, 600); // more room than needed: the body still keeps its height
    card.show();
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(card.chartHeight(), height);
    EXPECT_EQ(chart->height(), height);
    EXPECT_EQ(card.panel()->headerText(), QStringLiteral("TASK STATUS"));
    EXPECT_EQ(card.chart(), chart);
  }
}

TEST(LegendDot, DotInItsColourThenTheLabel) {
  LegendDot dot(theme::color(theme::chart::kAmber), QStringLiteral("Retries"));
  dot.resize(dot.sizeHint());
  EXPECT_GE(dot.sizeHint().height(), LegendDot::kDotSize);
  EXPECT_GT(dot.sizeHint().width(), LegendDot::kDotSize + LegendDot::kGap + 20);
  const QImage image = test_support::render(dot);
  // The pixel half the dot's size in from the left and halfway down must show the dot's colour
  // within a tolerance of 8.
  const QRgb centre = image.pixel(LegendDot::kDotSize / 2, image.height() / 2);
  EXPECT_TRUE(test_support::near(centre, theme::chart::kAmber, 8))
      << test_support::hex(centre).toStdString();
  EXPECT_EQ(dot.label(), QStringLiteral("Retries"));
}

} // namespace
