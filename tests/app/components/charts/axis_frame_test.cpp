/*
 * Checks the pure geometry shared by the dashboard charts: the left axis range and step, the
 * stops, gridlines and label texts taken from them, the frame that turns a widget rectangle into a
 * plot with placed labels, and the bar, line and ring layouts drawn inside it. Each test feeds
 * fixed numbers and compares against values worked out by hand, so a failing case points at one
 * rule. The parts agree with each other: for the range 0 to 11.5 on a 180-pixel plot, layoutFrame
 * reports the same interval 2 and six gridlines that niceInterval and gridValues give on their
 * own, and layoutBars is fed a frame from layoutFrame.
 */
#include "components/charts/axis_frame.h"
#include "components/charts/bar_geometry.h"
#include "components/charts/line_geometry.h"
#include "components/charts/ring_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace components::charts;

// The top is largest × factor whenever largest is positive (10 × 1.15 = 11.5, 0.05 × 1.2 = 0.06).
// A largest value of zero or below falls back to the unit axis 0 to 1, and the bottom is 0 in
// every case.
TEST(VerticalRange, FactorOrUnitAxis) {
  const struct {
    double largest;
    double factor;
    double max;
  } cases[] = {
      {10, 1.15, 11.5}, {0, 1.15, 1}, {-3, 1.15, 1}, {0.05, 1.2, 0.06}, {1, 1.15, 1.15},
  };
  for (const auto& c : cases) {
    const ValueRange range = verticalRange(c.largest, c.factor);
    EXPECT_EQ(range.min, 0) << c.largest;
    EXPECT_DOUBLE_EQ(range.max, c.max) << c.largest;
  }
}

// Each expected step is max × 28 / height rounded up to the next 1, 2 or 5 times a power of ten,
// and never below minStep: 0.3 × 28 / 150 = 0.056 passes 0.05 and so becomes 0.1, while 1 × 28 /
// 180 = 0.16 is lifted to the minimum step 1.
TEST(NiceInterval, SmallestRoundStepThatKeepsLabelsApart) {
  const struct {
    double max;
    double height;
    double minStep;
    double interval;
  } cases[] = {
      {11.5, 180, 1, 2},      // 11.5 × 28 / 180 = 1.79 -> 2
      {115, 180, 1, 20},      // 17.9 -> 20
      {1, 180, 1, 1},         // 0.16 would do, but labels are whole numbers
      {0.1, 150, 0.01, 0.02}, // 0.0187 -> 0.02
      {0.3, 150, 0.01, 0.1},  // 0.056 -> 0.1
      {46000, 160, 1, 10000}, // 8050 -> 10000
      {2.3, 30, 1, 5},        // 2.15 -> 5
      {1000, 0, 1, 1000},     // no plot height: one step spans the range
  };
  // The range starts at 0 in every case, so max alone sets its span.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(niceInterval({0, c.max}, c.height, c.minStep), c.interval)
        << c.max << " over " << c.height;
  }
}

// Stops run from the minimum in whole intervals and end with the maximum exactly once: 11.5 is
// appended after 10, while a maximum of 10 that is itself a multiple is not repeated.
TEST(AxisStops, MinimumMultiplesAndMaximumOnce) {
  EXPECT_EQ(axisStops({0, 11.5}, 2), (std::vector<double>{0, 2, 4, 6, 8, 10, 11.5}));
  EXPECT_EQ(axisStops({0, 10}, 2), (std::vector<double>{0, 2, 4, 6, 8, 10}));
  EXPECT_EQ(axisStops({0, 1}, 1), (std::vector<double>{0, 1}));
  // gridValues keeps only the multiples, so the odd maximum 11.5 gets a label stop but no
  // gridline.
  EXPECT_EQ(gridValues({0, 11.5}, 2), (std::vector<double>{0, 2, 4, 6, 8, 10}));
  // Stops of 0.02 are summed in floating point, so single entries are compared with DOUBLE_EQ
  // rather than the whole vector by exact equality.
  const std::vector<double> percent = axisStops({0, 0.1}, 0.02);
  ASSERT_EQ(percent.size(), 6u);
  EXPECT_DOUBLE_EQ(percent[4], 0.08);
  EXPECT_DOUBLE_EQ(percent.back(), 0.1);
}

// Integer truncates (11.5 gives 11, 0.99 gives 0). Thousands divides by 1000 and rounds from 1000
// upward (1200 gives 1k, 1500 gives 2k) but truncates below it (999.9 stays 999). Percent
// multiplies by 100 (0.06 gives 6%).
TEST(LeftLabelText, TheThreeRules) {
  const struct {
    double value;
    LeftLabelRule rule;
    const char* text;
  } cases[] = {
      {11.5, LeftLabelRule::Integer, "11"},     {0.99, LeftLabelRule::Integer, "0"},
      {1200, LeftLabelRule::Thousands, "1k"},   {1500, LeftLabelRule::Thousands, "2k"},
      {25000, LeftLabelRule::Thousands, "25k"}, {999, LeftLabelRule::Thousands, "999"},
      {999.9, LeftLabelRule::Thousands, "999"}, {0.25, LeftLabelRule::Percent, "25%"},
      {0.1, LeftLabelRule::Percent, "10%"},     {0.06, LeftLabelRule::Percent, "6%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leftLabelText(c.value, c.rule), QString::fromLatin1(c.text)) << c.value;
  }
}

TEST(LayoutFrame, ReservedSpaceAndLabelPositions) {
  FrameStyle style;
  style.reservedLeft = 36;
  style.reservedBottom = 28;
  style.reservedTop = 8;
  style.reservedRight = 12;
  // The plot is the rectangle minus the reserved margins: x from 36, y from 8, width 400 − 36 − 12
  // = 352, height 216 − 8 − 28 = 180. The last argument is the label height that the boxes are
  // checked against below.
  const FrameGeometry frame = layoutFrame(QRectF(0, 0, 400, 216), {0, 11.5}, style, 14);
  EXPECT_EQ(frame.plot, QRectF(36, 8, 352, 180));
  EXPECT_DOUBLE_EQ(frame.interval, 2);
  // yFor maps the range onto the plot upside down: 0 lands on the bottom edge 8 + 180 = 188 and
  // 11.5 on the top edge 8.
  EXPECT_DOUBLE_EQ(frame.yFor(0), 188);
  EXPECT_DOUBLE_EQ(frame.yFor(11.5), 8);
  // Gridlines stand at 0 to 10 only, six in all; the one for 2 sits 2 / 11.5 of 180, about 31.3
  // pixels, above the bottom.
  ASSERT_EQ(frame.gridYs.size(), 6u);
  EXPECT_DOUBLE_EQ(frame.gridYs[1], 188 - 2 / 11.5 * 180);

  QStringList texts;
  for (const AxisText& label : frame.leftLabels) {
    texts << label.text;
    EXPECT_DOUBLE_EQ(label.box.right(), 30); // 6 pixels short of the plot
    EXPECT_DOUBLE_EQ(label.box.height(), 14);
  }
  // 10 stands 23 pixels below the maximum's label: both are kept.
  EXPECT_EQ(texts, QStringList({"0", "2", "4", "6", "8", "10", "11"}));
  // Each label is centred on its value's y: the first on the bottom edge, the last, the maximum
  // printed by truncation as 11, on the top edge.
  EXPECT_DOUBLE_EQ(frame.leftLabels.front().box.center().y(), 188);
  EXPECT_DOUBLE_EQ(frame.leftLabels.back().box.center().y(), 8);
}

TEST(LayoutFrame, MultipleThatWouldCollideWithTheMaximumIsLeftOut) {
  FrameStyle style;
  // Largest value 9: the maximum 10.35 lies 6 pixels above the multiple 10.
  const FrameGeometry tight = layoutFrame(QRectF(0, 0, 300, 216), {0, 10.35}, style, 14);
  QStringList texts;
  for (const AxisText& label : tight.leftLabels) {
    texts << label.text;
  }
  // Only six labels: the multiple 10 and the maximum 10.35, which also prints as 10, stand too
  // close for two labels, so a single 10 is shown.
  EXPECT_EQ(texts, QStringList({"0", "2", "4", "6", "8", "10"}));
  // The all-zero unit axis: 0 and 1, no repeated 1 from a multiple.
  const FrameGeometry unit = layoutFrame(QRectF(0, 0, 300, 216), {0, 1.15}, style, 14);
  texts.clear();
  for (const AxisText& label : unit.leftLabels) {
    texts << label.text;
  }
  EXPECT_EQ(texts, QStringList({"0", "1"}));
}

TEST(LeftLabelBox, ALabelWiderThanItsSpaceIsBoxedWholeAndOnlyAsFarAsNeeded) {
  // The space: 26 wide from x = 0, then the 6-pixel gap to a plot at x = 32.
  struct Case {
    const char* name;
    double textWidth;
    QRectF box;
  };
  const std::vector<Case> cases{
      {"fits with room to spare: the reserved box", 12, QRectF(0, 43, 26, 14)},
      {"fits but would touch the edge: moves off it", 25.5, QRectF(1, 43, 25.5, 14)},
      {"a pixel and a half too wide: into the gap", 27.5, QRectF(1, 43, 27.5, 14)},
      {"as wide as edge to gap allows", 29, QRectF(1, 43, 29, 14)},
      {"wider still: past the edge, never cut", 40, QRectF(-10, 43, 40, 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The box's top 43 is the centre 50 less half the height 14. Reading the cases: a 12-wide text
    // keeps the 26-wide reserved box; from 25.5 on the box takes the text's own width, starts 1
    // pixel in from the edge and reaches right into the gap; past 29 the right edge stays at 30
    // and the box grows left beyond x = 0.
    const QRectF box = leftLabelBox(0, 26, c.textWidth, 50, 14);
    EXPECT_EQ(box, c.box);
    EXPECT_GE(box.width(), c.textWidth) << "the whole text fits its box";
    EXPECT_LE(box.right(), 32 - kMinLeftLabelGap) << "the plot keeps its distance";
  }
}

TEST(LayoutFrame, MeasuredLabelsGetBoxesAsWideAsTheirText) {
  FrameStyle style; // 32 reserved: a 26-pixel label space
  style.leftRule = LeftLabelRule::Percent;
  style.minStep = 0.01;
  // Measuring 7 pixels per character makes widths predictable: a four-character label such as 115%
  // measures 28, more than the 26-pixel space.
  const TextWidth width = [](const QString& text) { return 7.0 * text.size(); };
  const FrameGeometry frame = layoutFrame(QRectF(0, 0, 300, 200), {0, 1.15}, style, 14, width);
  EXPECT_EQ(frame.plot.left(), 32) << "the reserved space is kept";
  bool sawWide = false;
  // Boxes may be wider than the space, but each must be at least as wide as its own text.
  for (const AxisText& label : frame.leftLabels) {
    SCOPED_TRACE(label.text.toStdString());
    EXPECT_GE(label.box.width(), width(label.text));
    sawWide = sawWide || width(label.text) > 26;
  }
  EXPECT_TRUE(sawWide) << "\"100%\" and \"115%\" are wider than the space";
}

// The result flags which boxes stay. Reading the cases, the rightmost box is always kept and each
// box to its left is dropped when it overlaps the nearest kept box on its right: 300 + 28 = 328
// passes 320, so the box at 300 goes.
TEST(KeepApart, LastLabelWinsAndNeighboursGiveWay) {
  const auto box = [](double left, double width) { return QRectF(left, 0, width, 10); };
  // 5.6 and 6 of a seven-day trend in a narrow plot: the earlier label yields.
  EXPECT_EQ(keepApart({box(0, 28), box(60, 28), box(300, 28), box(320, 28)}),
            (std::vector<bool>{true, true, false, true}));
  // Boxes 28 wide at 30-pixel steps leave 2 pixels between them, so all three stay.
  EXPECT_EQ(keepApart({box(0, 28), box(30, 28), box(60, 28)}),
            (std::vector<bool>{true, true, true}));
  // A yielded box does not block its left neighbour: only kept boxes count.
  EXPECT_EQ(keepApart({box(0, 28), box(20, 28), box(40, 28)}),
            (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(keepApart({}).empty());
}

TEST(PlaceTooltip, CentredAboveThenKeptInside) {
  TooltipSettings settings = monitorBarTooltip(); // padding 16/8, gap 8
  const QRectF bounds(0, 0, 300, 200);
  const struct {
    QPointF anchor;
    QRectF box;
  } cases[] = {
      {{150, 100}, QRectF(150 - 42, 100 - 8 - 46, 84, 46)}, // plain case
      {{10, 100}, QRectF(0, 46, 84, 46)},                   // pushed right
      {{295, 100}, QRectF(216, 46, 84, 46)},                // pushed left
      {{150, 20}, QRectF(108, 0, 84, 46)},                  // pushed down
  };
  // The box is the 52 × 30 content plus 16 on each side and 8 above and below, 84 × 46, centred on
  // the anchor's x with its bottom 8 above the anchor (top 100 − 8 − 46 = 46), then shifted just
  // enough to lie within bounds: an anchor at x 10 would start it at −32, so it moves to 0.
  for (const auto& c : cases) {
    EXPECT_EQ(placeTooltip(c.anchor, QSizeF(52, 30), settings, bounds), c.box) << c.anchor.x();
  }
}

TEST(BarGeometry, EvenSpacingAndStackedRectangles) {
  FrameStyle style;
  style.reservedLeft = 0;
  style.reservedBottom = 0;
  style.reservedTop = 0;
  style.reservedRight = 0;
  // With nothing reserved the plot is the whole 100 × 100 rectangle, so each unit of the range 0
  // to 10 is 10 pixels high.
  const FrameGeometry frame = layoutFrame(QRectF(0, 0, 100, 100), {0, 10}, style, 14);
  const auto centres = barCentres(frame.plot, 3, 10);
  // (100 − 30) / 4 = 17.5 of room around each bar.
  ASSERT_EQ(centres.size(), 3u);
  // The first centre is one 17.5 gap plus half a bar, 22.5; each further centre adds a bar and a
  // gap, 27.5.
  EXPECT_DOUBLE_EQ(centres[0], 22.5);
  EXPECT_DOUBLE_EQ(centres[1], 50);
  EXPECT_DOUBLE_EQ(centres[2], 77.5);

  // Each bar is a list of value and colour pairs stacked from the axis up: bar 0 holds 2 then 3, a
  // total of 5 that reaches y = 50, its first part spanning 100 to 80 and the second 80 to 50,
  // both starting at centre − 5 = 17.5.
  const auto bars = layoutBars(frame, {{{2, 1}, {3, 2}}, {{0, 1}, {4, 2}}, {{0, 1}, {0, 2}}}, 10);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].whole, QRectF(17.5, 50, 10, 50));
  ASSERT_EQ(bars[0].segments.size(), 2u);
  EXPECT_EQ(bars[0].segments[0].rect, QRectF(17.5, 80, 10, 20));
  EXPECT_EQ(bars[0].segments[1].rect, QRectF(17.5, 50, 10, 30));
  // 0 completed, 4 abandoned: one red part from the axis up.
  ASSERT_EQ(bars[1].segments.size(), 1u);
  EXPECT_EQ(bars[1].segments[0].color, 2u);
  EXPECT_EQ(bars[1].segments[0].rect, QRectF(45, 60, 10, 40));
  // Parts of value 0 are dropped, so an all-zero bar has no parts and a whole rectangle of height
  // 0.
  EXPECT_TRUE(bars[2].segments.empty());
  EXPECT_EQ(bars[2].whole.height(), 0);

  // Too many bars for their width: they narrow and keep a gap.
  EXPECT_DOUBLE_EQ(fittedBarWidth(frame.plot, 20, 20), 3);
}

// Reading the cases, a bar is hit within about 4 pixels around its rectangle: 3.9 right of bar 0
// and 3 above it hit, 4.1 to its left and 4.5 above miss, and 4 below its bottom still hits. A bar
// of height 0 is found near its line at y = 100.
TEST(BarGeometry, HitTestUsesTheTouchMargin) {
  std::vector<BarLayout> bars(2);
  bars[0].centreX = 20;
  bars[0].whole = QRectF(15, 50, 10, 50);
  bars[1].centreX = 40;
  bars[1].whole = QRectF(35, 100, 10, 0); // height 0
  const struct {
    QPointF point;
    std::optional<int> bar;
  } cases[] = {
      {{20, 70}, 0},
      {{11.5, 70}, 0},
      {{28.9, 47}, 0},
      {{10.9, 70}, std::nullopt},
      {{20, 45.5}, std::nullopt},
      {{20, 104}, 0},
      {{40, 98}, 1},
      {{40, 90}, std::nullopt},
      {{30, 70}, std::nullopt},
  };
  // x = 30 is 5 pixels from both bars, beyond the margin of each, so it hits neither.
  for (const auto& c : cases) {
    EXPECT_EQ(hitBar(bars, c.point), c.bar) << c.point.x() << "," << c.point.y();
  }
}

// Room is the distance to the nearest labelled bar on either side minus the 4 passed in: for
// centres 10, 50 and 70 the middle one gets min(40, 20) − 4 = 16. Unlabelled bars get 0, a lone
// labelled bar has no neighbour and gets infinity, and 1 − 4 is held at 0.
TEST(BarGeometry, LabelRoomIsTheDistanceToTheNearestLabelledNeighbour) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> centres;
    std::vector<bool> labelled;
    std::vector<double> room;
  };
  const std::vector<Case> cases{
      {{10, 50, 70}, {true, true, true}, {36, 16, 16}},
      // Thinned labels (every third bar) have the room of three bars.
      {{0, 10, 20, 30, 40}, {true, false, false, true, false}, {26, 0, 0, 26, 0}},
      {{100}, {true}, {inf}},
      {{10, 11}, {true, true}, {0, 0}}, // never below 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(labelRoom(c.centres, c.labelled, 4), c.room);
  }
}

// Five labels at index ⌊i × n / 5⌋ for i from 0 to 4: for 7 days 0, 1.4, 2.8, 4.2 and 5.6 floor to
// 0, 1, 2, 4, 5, and 30 days give every sixth. Three days or one are each labelled, and no days
// give no labels.
TEST(BarGeometry, ThinnedDayLabels) {
  EXPECT_EQ(thinnedBarLabels(7), (std::vector<int>{0, 1, 2, 4, 5}));
  EXPECT_EQ(thinnedBarLabels(30), (std::vector<int>{0, 6, 12, 18, 24}));
  EXPECT_EQ(thinnedBarLabels(10), (std::vector<int>{0, 2, 4, 6, 8}));
  EXPECT_EQ(thinnedBarLabels(3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(thinnedBarLabels(1), (std::vector<int>{0}));
  EXPECT_TRUE(thinnedBarLabels(0).empty());
}

// For 7 and 10 points the positions are i × n / 5 for i from 0 to 4, kept fractional, then the
// last index n − 1: 10 points give 0, 2, 4, 6, 8 and 9.
TEST(LineGeometry, TrendLabelPositions) {
  EXPECT_EQ(trendLabelPositions(1), (std::vector<double>{0}));
  EXPECT_EQ(trendLabelPositions(10), (std::vector<double>{0, 2, 4, 6, 8, 9}));
  const std::vector<double> seven = trendLabelPositions(7);
  ASSERT_EQ(seven.size(), 6u);
  const double expected[] = {0, 1.4, 2.8, 4.2, 5.6, 6};
  const int indices[] = {0, 1, 2, 4, 5, 6};
  // Positions stay fractional so the label stands at its exact x; truncating one gives the point
  // it names, so 5.6 labels index 5 and index 3 goes without.
  for (std::size_t i = 0; i < seven.size(); ++i) {
    EXPECT_NEAR(seven[i], expected[i], 1e-12);
    EXPECT_EQ(static_cast<int>(seven[i]), indices[i]);
  }
  // 5 points: k = 1, and the multiple 4 is the last index, labelled once.
  EXPECT_EQ(trendLabelPositions(5), (std::vector<double>{0, 1, 2, 3, 4}));
}

// Points spread evenly from the plot's left edge to its right, width / (count − 1) apart: four
// points over 300 pixels stand 100 apart and position 1.5 lies at 36 + 150 = 186. A single point
// sits in the middle, also 186.
TEST(LineGeometry, PositionsAndNearestPoint) {
  const QRectF plot(36, 8, 300, 100);
  EXPECT_DOUBLE_EQ(xForPosition(plot, 4, 0), 36);
  EXPECT_DOUBLE_EQ(xForPosition(plot, 4, 3), 336);
  EXPECT_DOUBLE_EQ(xForPosition(plot, 4, 1.5), 186);
  EXPECT_DOUBLE_EQ(xForPosition(plot, 1, 0), 186);
  const std::vector<double> xs{36, 136, 236, 336};
  // nearestPoint answers only within 10 pixels: 146 is exactly 10 from 136 and still counts, while
  // 146.5 finds no point.
  EXPECT_EQ(nearestPoint(xs, 140), 1);
  EXPECT_EQ(nearestPoint(xs, 146), 1);
  EXPECT_EQ(nearestPoint(xs, 146.5), std::nullopt);
  EXPECT_EQ(nearestPoint(xs, 330), 3);
}

TEST(LineGeometry, SmoothCurveControlPoints) {
  const std::vector<QPointF> points{{0, 100}, {100, 0}, {200, 100}};
  // Each piece is a cubic to its end point, so three points give two pieces; 0.35 scales every
  // tangent.
  const auto pieces = smoothCurve(points, 0.35);
  ASSERT_EQ(pieces.size(), 2u);
  // The middle point's tangent is the chord (0,100)->(200,100) halved × 0.35.
  EXPECT_EQ(pieces[0].control1, QPointF(0, 100));
  EXPECT_EQ(pieces[0].control2, QPointF(100 - 35, 0));
  EXPECT_EQ(pieces[0].end, QPointF(100, 0));
  EXPECT_EQ(pieces[1].control1, QPointF(100 + 35, 0));
  // At the end the chord runs from the previous point to the point itself.
  EXPECT_EQ(pieces[1].control2, QPointF(200 - 17.5, 100 - 17.5));
  EXPECT_EQ(pieces[1].end, QPointF(200, 100));
}

TEST(RingGeometry, SectionAnglesFromThreeOClockClockwise) {
  // Entries of value 0 are dropped; the rest share the circle by value, so 1 of 4 sweeps 90° from
  // 0° and 3 of 4 sweeps 270° from 90°.
  const auto sections = layoutRing({{1, 1, "a", 0}, {0, 2, "b", 0}, {3, 3, "c", 0}});
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_DOUBLE_EQ(sections[0].startDeg, 0);
  EXPECT_DOUBLE_EQ(sections[0].sweepDeg, 90);
  EXPECT_EQ(sections[1].title, QStringLiteral("c"));
  EXPECT_DOUBLE_EQ(sections[1].startDeg, 90);
  EXPECT_DOUBLE_EQ(sections[1].sweepDeg, 270);
  // Clockwise on screen: the first section's middle (45°) lies right and below.
  const QPointF title = ringTitleCentre(QPointF(0, 0), sections[0]);
  EXPECT_NEAR(title.x(), 56 * std::cos(std::numbers::pi / 4), 1e-9);
  EXPECT_NEAR(title.y(), 56 * std::sin(std::numbers::pi / 4), 1e-9);
  // A set whose only value is 0 yields no sections.
  EXPECT_TRUE(layoutRing({{0, 1, "a", 0}}).empty());
}

TEST(RingGeometry, GapsAndTheFullRing) {
  const QPointF centre(100, 100);
  // Two equal values split the ring into halves, 0° to 180° and 180° to 360°.
  const auto halves = layoutRing({{1, 1, "a", 0}, {1, 2, "b", 0}});
  const QPainterPath first = ringSectionPath(centre, halves[0]);
  // The lower half (0° to 180° clockwise) minus a 2-pixel band on each edge.
  EXPECT_TRUE(first.contains(QPointF(100, 100 + 56)));
  EXPECT_FALSE(first.contains(QPointF(100, 100 - 56)));
  EXPECT_FALSE(first.contains(QPointF(100 + 56, 100.5))); // inside the gap at 3 o'clock
  EXPECT_TRUE(first.contains(QPointF(100 + 56, 101.5)));
  EXPECT_FALSE(first.contains(QPointF(100, 100 + 20))); // the empty centre
  EXPECT_FALSE(first.contains(QPointF(100, 100 + 86))); // beyond the outer radius
  // Only the entry of value 3 survives, so its single section covers the full 360°.
  const auto whole = layoutRing({{0, 1, "a", 0}, {3, 2, "Done\n3", 0}, {0, 3, "c", 0}});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_DOUBLE_EQ(whole[0].sweepDeg, 360);
  const QPainterPath ring = ringSectionPath(centre, whole[0]);
  EXPECT_TRUE(ring.contains(QPointF(100 + 56, 100))); // no gap in a lone section
  EXPECT_TRUE(ring.contains(QPointF(100 - 56, 100)));
  EXPECT_FALSE(ring.contains(centre));
}

} // namespace
