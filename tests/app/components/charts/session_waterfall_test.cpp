// The session waterfall: segments from a timeline, the geometry that painting
// and taps share, the chart's statistics, legend and time labels, the painted
// look of a retry, and the detail popup.

#include "components/charts/chart_utils.h"
#include "components/charts/legend_dot.h"
#include "components/charts/segment_detail_popup.h"
#include "components/charts/session_segments.h"
#include "components/charts/session_waterfall_chart.h"
#include "components/charts/waterfall_geometry.h"
#include "components/clamped_text.h"
#include "models/task_timeline_event.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "theme/app_fonts.h"
#include "theme/colors.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using components::charts::SegmentDetailPopup;
using components::charts::SessionSegment;
using components::charts::SessionWaterfallChart;
using components::charts::WaterfallGeometry;
using models::TaskTimelineEvent;
using namespace std::chrono_literals;

// Builds a timeline event from literals. The payload text goes through models::json::parse, so
// cases can pass JSON as raw strings. The defaults give a non-retry event with an empty object and
// no summary.
TaskTimelineEvent event(const char* type, const char* at, bool retry = false,
                        const char* payload = "{}", const char* summary = "") {
  TaskTimelineEvent e;
  e.eventType = QString::fromUtf8(type);
  e.occurredAt = QString::fromUtf8(at);
  e.isRetrySignal = retry;
  e.payload = models::json::parse(payload);
  e.summary = QString::fromUtf8(summary);
  return e;
}

// `count` events a second apart from 09:00:00 local time.
std::vector<TaskTimelineEvent> everySecond(int count, const char* type = "EDIT") {
  std::vector<TaskTimelineEvent> events;
  for (int i = 0; i < count; ++i) {
    // Minutes and seconds come from i / 60 and i % 60, zero-padded, so index 75 gives 09:01:15.
    // The text carries no zone suffix.
    const QString at = QStringLiteral("2025-03-07T09:%1:%2")
                           .arg(i / 60, 2, 10, QLatin1Char('0'))
                           .arg(i % 60, 2, 10, QLatin1Char('0'));
    events.push_back(event(type, at.toUtf8().constData()));
  }
  return events;
}

// An empty list gives no segments. A lone event is given 1000 ms.
TEST(SessionSegments, TimesDurationsAndOrder) {
  using components::charts::buildSessionSegments;
  EXPECT_TRUE(buildSessionSegments({}).empty());

  // One event lasts a second.
  const auto one = buildSessionSegments({event("SESSION_START", "2025-03-07T09:05:07")});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].durationMs, 1000);
  EXPECT_EQ(one[0].start.msecsTo(one[0].end), 1000);

  // 200 ms apart: the first is drawn 500 ms long but still ends where the next begins.
  const auto close = buildSessionSegments(
      {event("EDIT", "2025-03-07T09:05:07.000Z"), event("EDIT", "2025-03-07T09:05:07.200Z")});
  ASSERT_EQ(close.size(), 2u);
  // The 200 ms gap is reported as the drawn 500 ms in durationMs, but end still equals the next
  // start.
  EXPECT_EQ(close[0].durationMs, 500);
  EXPECT_EQ(close[0].end, close[1].start);
  // Total time runs from the first start to the last end: 200 ms to the second event plus its own
  // 1000 ms gives 1200. The 500 ms drawn width does not enter it.
  EXPECT_EQ(WaterfallGeometry(close, 600).totalMs(), 1200);

  // Out of order, unparseable and empty times: plotted in time order, the bad ones left out.
  const auto sorted = buildSessionSegments({event("C", "2025-03-07T10:00:03Z"),
                                            event("bad", "yesterday"), event("none", ""),
                                            event("A", "2025-03-07T10:00:01Z", true, R"({"k":1})"),
                                            event("B", "2025-03-07T12:00:02+02:00")});
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].eventType, "A");
  EXPECT_TRUE(sorted[0].isRetry);
  EXPECT_EQ(sorted[0].payload, models::json::parse(R"({"k":1})"));
  EXPECT_EQ(sorted[1].eventType, "B") << "+02:00 is two hours behind in UTC";
  EXPECT_EQ(sorted[2].eventType, "C");
  // Times are ordered as instants and come back converted to local time.
  EXPECT_EQ(sorted[0].start.timeSpec(), Qt::LocalTime);

  // When no event has a usable time, month 13 included, the list is empty. The chart test below
  // shows that state as its message.
  EXPECT_TRUE(buildSessionSegments({event("bad", "2025-13-01"), event("none", "")}).empty());
}

// The tick count steps by total duration: 5 up to 5 s, 6 up to 30 s, 4 up to 2 min, then 5. Each
// limit belongs to the lower band, so exactly 5000 ms still gives 5.
TEST(WaterfallGeometry, TickCountsByTotalDuration) {
  const std::vector<std::pair<std::int64_t, int>> cases{
      {1000, 5}, {5000, 5}, {5001, 6}, {30000, 6}, {30001, 4}, {120000, 4}, {120001, 5}};
  for (const auto& [total, ticks] : cases) {
    EXPECT_EQ(WaterfallGeometry::tickCount(total), ticks) << total;
  }
}

// At width 618 the time area is 500 px, between a 110-px label column and 8 px on the right. So
// the last of five ticks lands at 110 + 500 = 610.
TEST(WaterfallGeometry, HeightsXsAndBars) {
  using components::charts::buildSessionSegments;
  const auto one = buildSessionSegments(everySecond(1));
  const WaterfallGeometry single(one, 618);
  EXPECT_EQ(single.chartWidth(), 500);
  // Content is 24 px per row plus 32. The visible box is at least 80 px, as for one row with
  // content 56, and at most 480, as for 19 rows with content 488.
  EXPECT_EQ(single.contentHeight(), 56);
  EXPECT_EQ(single.boxHeight(), 80);
  EXPECT_EQ(single.tickX(5), 610);

  const auto many = buildSessionSegments(everySecond(19));
  const WaterfallGeometry tall(many, 618);
  EXPECT_EQ(tall.contentHeight(), 19 * 24 + 32);
  EXPECT_EQ(tall.boxHeight(), 480);
  EXPECT_EQ(tall.totalMs(), 19000);
  // Each second is 500/19 px; row 3 starts at 3 s.
  const QRectF bar = tall.barRect(3);
  EXPECT_DOUBLE_EQ(bar.left(), 110 + 3 * 500.0 / 19);
  EXPECT_DOUBLE_EQ(bar.width(), 500.0 / 19);
  // Each bar sits 5 px into its 24-px row and is 14 px tall, so row 3's top is 3 × 24 + 5 = 77.
  EXPECT_EQ(bar.top(), 3 * 24 + 5);
  EXPECT_EQ(bar.height(), 14);

  // The same instant written in UTC and with an offset falls at the same x.
  const auto zones = buildSessionSegments({event("A", "2025-03-07T08:00:00Z"),
                                           event("B", "2025-03-07T10:00:05+02:00"),
                                           event("C", "2025-03-07T08:00:05Z")});
  const WaterfallGeometry zoned(zones, 618);
  EXPECT_DOUBLE_EQ(zoned.barRect(1).left(), zoned.barRect(2).left());

  // A very short bar is 2 px; in a width too small for the time area, bars stay 2 px.
  std::vector<TaskTimelineEvent> lopsided{event("A", "2025-03-07T08:00:00Z"),
                                          event("B", "2025-03-07T09:00:00Z")};
  const auto hour = buildSessionSegments(lopsided);
  // Over 3601000 ms, B's one second is 500 × 1000 / 3601000 ≈ 0.14 px, which is raised to 2. At
  // width 100, below the 118 px of margins, the time area is 0 but A's bar still gets 2 px.
  EXPECT_EQ(WaterfallGeometry(hour, 618).barRect(1).width(), 2);
  EXPECT_EQ(WaterfallGeometry(hour, 100).barRect(0).width(), 2);
  EXPECT_EQ(WaterfallGeometry(hour, 100).chartWidth(), 0);
}

// A label of up to 14 characters is shown whole. A longer one keeps 13 characters and adds an
// ellipsis.
TEST(WaterfallGeometry, RowLabelsFitTheLabelColumn) {
  EXPECT_EQ(WaterfallGeometry::rowLabel(QStringLiteral("TOOL_USAGE_XYZ")), "TOOL_USAGE_XYZ");
  EXPECT_EQ(WaterfallGeometry::rowLabel(QStringLiteral("TOOL_USAGE_XYZW")),
            QStringLiteral("TOOL_USAGE_XY…"));
}

TEST(WaterfallGeometry, OnlyARowsOwnTimeSpanReactsToATap) {
  using components::charts::buildSessionSegments;
  // 200 ms, then a last second: total 1200 ms over 600 px, so 2 px per 4 ms.
  const auto segments = buildSessionSegments(
      {event("A", "2025-03-07T09:05:07.000Z"), event("B", "2025-03-07T09:05:07.200Z")});
  // Here 718 px leaves a 600-px time area at 0.5 px per ms. Row 0 truly spans x 110..210 but is
  // drawn to 360, and row 1 spans 210..710. Rows are 24 px high, so y 12 is row 0, y 30 is row 1,
  // and y 50 lies below the last row.
  const WaterfallGeometry g(segments, 718);
  ASSERT_EQ(g.chartWidth(), 600);
  struct Case {
    const char* what;
    QPointF at;
    std::optional<std::size_t> row;
  };
  const std::vector<Case> cases{
      {"first row, inside its 200 ms", {110 + 50, 12}, 0},
      {"first row at its very end (a limit counts)", {110 + 100, 12}, 0},
      {"first row, drawn but past its true span", {110 + 200, 12}, std::nullopt},
      {"second row", {110 + 300, 30}, 1},
      {"second row at the last instant", {710, 30}, 1},
      {"right of the last instant", {711, 30}, std::nullopt},
      {"in the label column", {100, 12}, std::nullopt},
      {"on the axis below the last row", {110 + 300, 50}, std::nullopt},
      {"second row, before it began", {110 + 50, 30}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.segmentAt(c.at), c.row) << c.what;
  }
}

TEST(ClampedText, WrapsAndCutsTheLastLine) {
  const QFont font = theme::AppFonts::sans(11);
  // Runs of whitespace, newlines included, collapse to single spaces, so 'a\n\n  b' becomes 'a b'.
  // Text that fits is returned unwrapped.
  EXPECT_EQ(components::clampToLines(QStringLiteral("short"), font, 200, 3), "short");
  EXPECT_EQ(components::clampToLines(QStringLiteral("a\n\n  b"), font, 200, 3), "a b");
  EXPECT_EQ(components::clampToLines(QString(), font, 200, 3), "");

  const QString longText = QStringLiteral("word ").repeated(200);
  // Two hundred words cannot fit three 200-px lines, so the result is three lines, the last ending
  // in an ellipsis. Each line is measured against 200.5 px.
  const QString clamped = components::clampToLines(longText, font, 200, 3);
  const QStringList lines = clamped.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << clamped.toStdString();
  for (const QString& line : lines) {
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), 200.5) << line.toStdString();
  }
}

// The chart in a window wide enough for a 500-px time area.
struct Shown {
  QWidget window;
  // Created with new and added to the layout, which parents it to window. The window then deletes
  // it, unless a test deletes it first, as the tap test does.
  SessionWaterfallChart* chart = new SessionWaterfallChart;

  // Events are set before the window is resized and shown. The event loop then spins 50 ms so
  // layout and painting settle before geometry or pixels are read.
  explicit Shown(const std::vector<TaskTimelineEvent>& events, int width = 660) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(chart);
    layout->addStretch(1);
    chart->setEvents(events);
    window.resize(width, 800);
    window.show();
    test_support::spinFor(50ms);
  }

  // Where a point of the rows surface is in the window.
  QPoint inWindow(QPointF surfacePoint) const {
    // Maps a point from rows-surface coordinates, the ones WaterfallGeometry uses, into window
    // coordinates. Pixel reads and popup positions need window coordinates. toPoint rounds
    // fractional bar edges to the nearest pixel.
    return chart->rowsSurface()->mapTo(&window, surfacePoint.toPoint());
  }
  std::vector<SegmentDetailPopup*> popups() const {
    // Popups are searched among the window's children, not the chart's, so they can still be
    // counted after the chart is deleted.
    std::vector<SegmentDetailPopup*> found;
    for (auto* popup : window.findChildren<SegmentDetailPopup*>()) {
      found.push_back(popup);
    }
    return found;
  }
};

TEST(SessionWaterfallChart, StatisticsLegendAndTimeLabels) {
  Shown one(everySecond(1, "SESSION_START"));
  using Stats = std::vector<std::pair<QString, QString>>;
  // One 1000 ms event gives 5 ticks, so there are six labels 200 ms apart. The labels show whole
  // seconds, so the first five all read 09:00:00.
  EXPECT_EQ(one.chart->stats(), (Stats{{"DURATION", "1.0s"}, {"PHASES", "1"}, {"RETRIES", "0"}}));
  EXPECT_EQ(one.chart->rowsScrollArea()->height(), 80);
  EXPECT_EQ(one.chart->timeLabels(),
            QStringList({"09:00:00", "09:00:00", "09:00:00", "09:00:00", "09:00:00", "09:00:01"}))
      << "ticks at 0, 200, 400, 600, 800 and 1000 ms";

  std::vector<TaskTimelineEvent> events{
      event("SESSION_START", "2025-03-07T09:00:00", true), event("EDIT", "2025-03-07T09:00:10"),
      event("TEST_FAIL", "2025-03-07T09:00:20", true), event("EDIT", "2025-03-07T09:00:29")};
  Shown mixed(events);
  // The last event ends 1 s after 09:00:29, so the total is 30 s, which gives six 5 s intervals.
  // PHASES counts segments, and RETRIES counts events carrying the retry flag.
  EXPECT_EQ(mixed.chart->stats(),
            (Stats{{"DURATION", "30.0s"}, {"PHASES", "4"}, {"RETRIES", "2"}}));
  EXPECT_EQ(mixed.chart->timeLabels(), QStringList({"09:00:00", "09:00:05", "09:00:10", "09:00:15",
                                                    "09:00:20", "09:00:25", "09:00:30"}));
  QStringList legend;
  std::vector<QRgb> colours;
  for (const auto* entry : mixed.chart->legendEntries()) {
    legend << entry->label();
    colours.push_back(entry->color().rgba());
  }
  // Each type appears once, in first-seen order, so the second EDIT adds no legend entry.
  EXPECT_EQ(legend, QStringList({"SESSION_START", "EDIT", "TEST_FAIL"}));
  EXPECT_EQ(colours[0], theme::chart::kCyan) << "a retried type keeps its own colour here";

  // No timed event: only the message.
  Shown none({event("EDIT", "not a time")});
  EXPECT_TRUE(none.chart->isEmpty());
  // The message is found by its text among the chart's labels. The rows surface is hidden rather
  // than shown blank.
  const auto labels = none.chart->findChildren<QLabel*>();
  const auto message = std::find_if(labels.begin(), labels.end(), [](const QLabel* label) {
    return label->text() == QStringLiteral("No timed events");
  });
  ASSERT_NE(message, labels.end());
  EXPECT_TRUE((*message)->isVisible());
  EXPECT_FALSE(none.chart->rowsSurface()->isVisible());
}

TEST(SessionWaterfallChart, ManyRowsScrollUnderFixedTimeLabelsAndKeepTheirPosition) {
  Shown shown(everySecond(40));
  QScrollArea* area = shown.chart->rowsScrollArea();
  EXPECT_EQ(area->height(), 480);
  // 40 rows need 40 × 24 + 32 = 992 px, far more than the 480-px box, so the area scrolls. The
  // position is set to 200 before the refresh.
  EXPECT_EQ(shown.chart->rowsSurface()->height(), 40 * 24 + 32);
  ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
  area->verticalScrollBar()->setValue(200);

  // A refresh that brings more events keeps the rows where the user left them.
  shown.chart->setEvents(everySecond(45));
  // A short spin lets the refresh lay out before the scroll value is read. A new setEvents must
  // not reset the value to the top.
  test_support::spinFor(20ms);
  EXPECT_EQ(area->verticalScrollBar()->value(), 200);
  EXPECT_EQ(shown.chart->stats()[1].second, "45");
  EXPECT_EQ(shown.chart->timeLabels().size(), 5) << "45 s: four intervals";

  // The render is handed to saveForEyes. No pixel of it is asserted in this test.
  const QImage image = test_support::render(shown.window);
  test_support::saveForEyes(image, QStringLiteral("session_waterfall_scrolled.png"));
}

TEST(SessionWaterfallChart, ARetryIsAmberWithARedOutlineTintAndDiamond) {
  // A retried start then an ordinary edit, 10 s each.
  Shown shown({event("SESSION_START", "2025-03-07T09:00:00", true),
               event("EDIT", "2025-03-07T09:00:10"), event("SESSION_END", "2025-03-07T09:00:20")});
  const QImage image = test_support::render(shown.window);
  test_support::saveForEyes(image, QStringLiteral("session_waterfall_retry.png"));
  const WaterfallGeometry g = shown.chart->geometry();
  const QRectF retry = g.barRect(0);
  const QRectF edit = g.barRect(1);
  // Expected colours: amber at 75% opacity blended over the plot canvas, and for a retry, red at
  // 15% blended over that amber.
  const QRgb canvas = theme::chart::kPlotCanvas;
  const QRgb amberBar =
      test_support::blend(theme::withOpacity(theme::chart::kAmber, 0.75).rgba(), canvas);
  const QRgb tinted =
      test_support::blend(theme::withOpacity(theme::chart::kRed, 0.15).rgba(), amberBar);
  const auto pixel = [&](QPointF at) { return image.pixel(shown.inWindow(at)); };

  // Inside, away from the duration text: the retry's bar is tinted, the edit's is plain amber.
  const QPointF retryInside(retry.right() - 6, retry.bottom() - 3);
  const QPointF editInside(edit.right() - 6, edit.bottom() - 3);
  EXPECT_TRUE(test_support::near(pixel(retryInside), tinted, 6))
      << test_support::hex(pixel(retryInside)).toStdString() << " vs "
      << test_support::hex(tinted).toStdString();
  EXPECT_TRUE(test_support::near(pixel(editInside), amberBar, 6))
      << test_support::hex(pixel(editInside)).toStdString();
  // The outline on the retry's top edge, and the diamond just left of its start.
  EXPECT_TRUE(test_support::near(pixel({retry.center().x(), retry.top()}), theme::chart::kRed, 40))
      << test_support::hex(pixel({retry.center().x(), retry.top()})).toStdString();
  EXPECT_TRUE(
      test_support::near(pixel({retry.left() - 2, retry.center().y()}), theme::chart::kRed, 40));
  // Two pixels left of the plain edit bar must not be red, so the diamond appears only beside a
  // retry.
  EXPECT_FALSE(
      test_support::near(pixel({edit.left() - 2, edit.center().y()}), theme::chart::kRed, 40));
}

TEST(SessionWaterfallChart, ATapWithinARowsSpanShowsItsDetailForThreeSeconds) {
  Shown shown(
      {event("EDIT", "2025-03-07T09:00:00.000", false, R"({"file":"src/a.cpp"})", "Edited a.cpp"),
       event("TEST_FAIL", "2025-03-07T09:00:00.200", true, R"({"test":"login"})")});
  const WaterfallGeometry g = shown.chart->geometry();
  // Derived from the shown geometry: two events 200 ms apart give a 1200 ms total, so taps are
  // placed in milliseconds rather than fixed pixels.
  const qreal pxPerMs = g.chartWidth() / static_cast<qreal>(g.totalMs());

  // Drawn 500 ms wide, the first row answers only within its 200 ms.
  QTest::mousePress(shown.chart->rowsSurface(), Qt::LeftButton, {},
                    QPointF(110 + 350 * pxPerMs, 12).toPoint());
  EXPECT_TRUE(shown.popups().empty());

  const QPointF onFirst(110 + 100 * pxPerMs, 12);
  QTest::mousePress(shown.chart->rowsSurface(), Qt::LeftButton, {}, onFirst.toPoint());
  ASSERT_EQ(shown.popups().size(), 1u);
  SegmentDetailPopup* popup = shown.popups()[0];
  // Lines run type, start → end, the drawn duration, the summary, then a detail taken from the
  // payload. The card's top-left is the tap point in window coordinates.
  EXPECT_EQ(popup->lines(), QStringList({"EDIT", "09:00:00 → 09:00:00", "Duration: 500ms",
                                         "Edited a.cpp", "Modified src/a.cpp"}));
  EXPECT_EQ(popup->card().topLeft(), shown.inWindow(onFirst));
  EXPECT_EQ(popup->accent(), theme::chart::kAmber);
  const QImage image = test_support::render(shown.window);
  test_support::saveForEyes(image, QStringLiteral("session_waterfall_popup.png"));
  const QRect card = popup->card();
  EXPECT_TRUE(
      test_support::near(image.pixel(card.left() + 1, card.center().y()), theme::chart::kAmber))
      << "the accent border";
  EXPECT_TRUE(
      test_support::near(image.pixel(card.right() - 2, card.top() + 2), theme::chart::kPopupFill));

  // A second tap adds a popup; the chart going away leaves both in place.
  QTest::mousePress(shown.chart->rowsSurface(), Qt::LeftButton, {},
                    QPointF(110 + 600 * pxPerMs, 36).toPoint());
  // The second tap, at 600 ms on row 1 (y 36), falls only in the TEST_FAIL span, so its detail
  // comes from the test field.
  ASSERT_EQ(shown.popups().size(), 2u);
  EXPECT_EQ(shown.popups()[1]->lines().last(), "Failed: login");
  // Popups outlive the chart. One second after the chart is deleted both remain, and within three
  // more seconds both have closed.
  delete shown.chart;
  test_support::spinFor(1000ms);
  EXPECT_EQ(shown.popups().size(), 2u);
  ASSERT_TRUE(test_support::waitUntil([&] { return shown.popups().empty(); }, 3000ms));
}

TEST(SegmentDetailPopup, StaysInsideTheWindow) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  const SessionSegment segment =
      components::charts::buildSessionSegments({event("EDIT", "2025-03-07T09:05:07")})[0];
  struct Case {
    QPoint tapped;
    QPoint corner;
  };
  const std::vector<Case> cases{
      {{300, 200}, {300, 200}}, {{2, 5}, {8, 40}}, {{790, 590}, {580, 440}}};
  for (const Case& c : cases) {
    const SegmentDetailPopup* popup = SegmentDetailPopup::showOver(&window, c.tapped, segment);
    EXPECT_EQ(popup->card().topLeft(), c.corner) << c.tapped.x() << "," << c.tapped.y();
    EXPECT_LE(popup->card().width(), SegmentDetailPopup::kMaxWidth);
  }
}

TEST(SegmentDetailPopup, ChangeDetailByType) {
  QWidget window;
  window.resize(800, 600);
  struct Case {
    const char* type;
    const char* payload;
    const char* detail; // nullptr: no detail line at all
  };
  // There are 79 characters of x and spaces, so '{text: ' plus the words passes sixty and must be
  // cut.
  const QString words = QStringLiteral("x ").repeated(39) + QLatin1Char('x');
  const std::string longPayload = R"({"text":")" + words.toStdString() + R"("})";
  // The detail depends on type and payload. EDIT falls back from a non-empty note, to Modified
  // plus the file, to Code edit, but an empty payload gives no detail. TEST_FAIL names the test
  // unless it is null. SUBAGENT and TOOL_USAGE give a single space when their fields are absent.
  // TOKEN_USAGE shows its payload as {key: value, ...}.
  const std::vector<Case> cases{
      {"EDIT", R"({"note":"renamed","file":"a.cpp"})", "renamed"},
      {"EDIT", R"({"note":"","file":"a.cpp"})", "Modified a.cpp"},
      {"EDIT", R"({"other":1})", "Code edit"},
      {"TEST_FAIL", R"({"test":"login"})", "Failed: login"},
      {"TEST_FAIL", R"({"test":null})", "Test failure"},
      {"DIFF_REJECTED", R"({"x":1})", "Diff rejected"},
      {"COMPACTION", R"({"summary":"s"})", "Context compacted"},
      {"SUBAGENT", R"({"name":"planner"})", "Subagent: planner"},
      {"SUBAGENT", R"({"x":1})", " "},
      {"TOOL_USAGE", R"({"runCommands":3,"readFiles":5})", "Ran 3 cmds, read 5 files"},
      {"TOOL_USAGE", R"({"other":true})", " "},
      {"TOKEN_USAGE", R"({"model":"m","inputTokens":2})", "{model: m, inputTokens: 2}"},
      {"CUSTOM", longPayload.c_str(), nullptr},
      {"EDIT", "{}", nullptr},
  };
  for (const Case& c : cases) {
    TaskTimelineEvent e = event(c.type, "2025-03-07T09:05:07", false, c.payload);
    const auto segments = components::charts::buildSessionSegments({e});
    const QStringList lines =
        SegmentDetailPopup::showOver(&window, {100, 100}, segments[0])->lines();
    if (std::string_view(c.type) == "CUSTOM") {
      // Wrapped onto the detail's second line where it meets the popup's edge.
      EXPECT_EQ(lines.last().split(QLatin1Char('\n')).join(QLatin1Char(' ')),
                (QStringLiteral("{text: ") + words).left(60) + QChar(0x2026))
          << "sixty characters and an ellipsis";
    } else if (c.detail == nullptr) {
      // With no summary, the type, times and duration make three lines, so three means no detail
      // line.
      EXPECT_EQ(lines.size(), 3) << c.type << " " << c.payload;
    } else {
      EXPECT_EQ(lines.last(), QString::fromUtf8(c.detail)) << c.type << " " << c.payload;
    }
  }

  // A summary equal to the type is not repeated; a retry's detail is red.
  TaskTimelineEvent retried =
      event("TEST_FAIL", "2025-03-07T09:05:07", true, R"({"test":"t"})", "TEST_FAIL");
  const auto* popup = SegmentDetailPopup::showOver(
      &window, {100, 100}, components::charts::buildSessionSegments({retried})[0]);
  // Four lines: type, times, duration and detail. The summary is left out because it equals the
  // type.
  EXPECT_EQ(popup->lines().size(), 4);
  const auto labels = popup->findChildren<QLabel*>();
  // The last label is the detail line, whose text colour is red for a retry.
  EXPECT_EQ(labels.last()->palette().color(QPalette::WindowText).rgba(), theme::chart::kRed);
}

} // namespace
