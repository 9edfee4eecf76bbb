/*
 * Checks the look and behaviour of the app's chrome widgets by building each one on its own,
 * driving it with synthetic Qt events, and then sampling rendered pixels or querying its
 * accessors. Pixel checks use the shared test_support helpers. render grabs a widget into an
 * image, blend composites a translucent colour over an opaque one, and near compares two colours
 * with an optional tolerance. Hover is simulated by sending enter and leave events straight to a
 * widget, so each widget must react to those events alone, without a real pointer.
 */
#include "components/cursor_activity_bar.h"
#include "components/cursor_list_tile.h"
#include "components/cursor_panel.h"
#include "components/cursor_section_header.h"
#include "components/cursor_status_bar.h"
#include "components/cursor_status_item.h"
#include "components/cursor_title_bar.h"
#include "components/loading_error.h"
#include "components/status_chip.h"
#include "screens/home_screen.h"
#include "support/pixels.h"
#include "theme/colors.h"
#include "theme/pulsing_dot.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using test_support::blend;
using test_support::hex;
using test_support::near;
using test_support::render;

// Sends either an enter event just inside the top-left corner or a plain leave event directly to
// the widget, so hover state changes without moving the real pointer.
void hover(QWidget* widget, bool over) {
  if (over) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
  }
}

// The colour a translucent fill shows over the canvas (what grab() paints behind).
QRgb overCanvas(QRgb fill) {
  // Expected colours go through this because a translucent fill renders as that fill over the dark
  // canvas. The idle case, with a zero-alpha fill, therefore expects the bare canvas.
  return blend(fill, theme::kDarkPalette.canvas);
}

// One row of the nav entry table: the state entry 0 is put into and the fill expected behind it.
// The name also labels the generated test.
struct EntryCase {
  const char* name;
  bool selected;
  bool hovered;
  QRgb fill;
};

// Lets gtest print a failing case by its name instead of a raw byte dump of the struct.
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class NavEntryLook : public ::testing::TestWithParam<EntryCase> {};

TEST_P(NavEntryLook, FillFollowsSelectionThenHover) {
  const EntryCase c = GetParam();
  // The first argument picks the selected index, so passing 1 leaves entry 0 unselected for the
  // idle rows. The selection callback, seen in the click test below, is left empty here.
  components::CursorActivityBar rail(c.selected ? 0 : 1, screens::HomeScreen::navItems(), {}, {});
  rail.resize(components::CursorActivityBar::kWidth, 600);
  rail.show();
  QWidget* entry = rail.entry(0);
  hover(entry, c.hovered);

  // Sample the right-hand end of the pill, clear of icon and label.
  const QImage image = render(*entry);
  const QRgb seen = image.pixel(image.width() - 10, image.height() / 2);
  // A tolerance of 2 allows for rounding when the fill is blended over the canvas.
  EXPECT_TRUE(near(seen, overCanvas(c.fill), 2)) << hex(seen).toStdString();
}

// Selection wins over hover: both selected rows expect the accent fill, and only an unselected
// entry shows the hover fill.
INSTANTIATE_TEST_SUITE_P(
    States, NavEntryLook,
    ::testing::Values(EntryCase{"selected", true, false, theme::fixed::kAccentFill},
                      EntryCase{"selected_hovered", true, true, theme::fixed::kAccentFill},
                      EntryCase{"idle_hovered", false, true, theme::fixed::kNavHoverFill},
                      EntryCase{"idle", false, false, 0x00000000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NavEntry, LeavingRestoresTheIdleLookAndClickSelects) {
  int selected = -1;
  components::CursorActivityBar rail(0, screens::HomeScreen::navItems(),
                                     [&](int i) { selected = i; }, {});
  rail.resize(components::CursorActivityBar::kWidth, 600);
  rail.show();
  // Entry 2 is not the selected one (index 0), so after hovering and leaving it must show no fill
  // at all, only the canvas, within 1.
  QWidget* entry = rail.entry(2);
  hover(entry, true);
  hover(entry, false);
  const QImage image = render(*entry);
  EXPECT_TRUE(
      near(image.pixel(image.width() - 10, image.height() / 2), theme::kDarkPalette.canvas, 1));

  // The callback receives the clicked entry's own index (2), not the previous selection (0).
  QTest::mouseClick(entry, Qt::LeftButton);
  EXPECT_EQ(selected, 2);
}

TEST(ListTile, TintsWhileHoveredAndTaps) {
  int taps = 0;
  // The tile takes three widgets and a tap callback. The third widget is left null here.
  components::CursorListTile tile(new QLabel("claude:4f2a"), new QLabel("2 min ago"), nullptr,
                                  [&] { ++taps; });
  tile.resize(400, 56);
  tile.show();
  const QPoint probe(200, 2); // above the texts, left of the chevron

  EXPECT_TRUE(near(render(tile).pixel(probe), theme::kDarkPalette.canvas, 1));
  hover(&tile, true);
  // The hover tint is the violet at 8% opacity laid over the canvas, with a tolerance of 2 for
  // blend rounding.
  const QRgb tinted = overCanvas(theme::withOpacity(theme::fixed::kViolet, 0.08).rgba());
  EXPECT_TRUE(near(render(tile).pixel(probe), tinted, 2))
      << hex(render(tile).pixel(probe)).toStdString();
  // Leaving must remove the tint entirely, back to the canvas.
  hover(&tile, false);
  EXPECT_TRUE(near(render(tile).pixel(probe), theme::kDarkPalette.canvas, 1));

  QTest::mouseClick(&tile, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
}

TEST(LoadingErrorView, ShowsTheErrorTextAndRetriesOnlyWhenAsked) {
  // LoadingError takes an exception_ptr, and text() is expected to show the wrapped exception's
  // message.
  const auto error = std::make_exception_ptr(std::runtime_error("connection refused"));

  int retries = 0;
  components::LoadingError withRetry(error, [&] { ++retries; });
  EXPECT_EQ(withRetry.text(), "connection refused");
  ASSERT_NE(withRetry.retryButton(), nullptr);
  EXPECT_EQ(withRetry.retryButton()->text(), "Retry");
  QTest::mouseClick(withRetry.retryButton(), Qt::LeftButton);
  EXPECT_EQ(retries, 1);

  // Without a retry callback no button is created at all, not merely hidden: findChildren finds no
  // QPushButton.
  components::LoadingError withoutRetry(error);
  EXPECT_EQ(withoutRetry.retryButton(), nullptr);
  EXPECT_TRUE(withoutRetry.findChildren<QPushButton*>().isEmpty());
}

TEST(Headings, PanelAndSectionTitlesAreUpperCased) {
  components::CursorPanel panel("Task info", new QWidget);
  EXPECT_EQ(panel.headerText(), "TASK INFO");
  // Without actions the header holds nothing but its title.
  EXPECT_EQ(panel.findChildren<QPushButton*>().size(), 0);

  // The action passed in ends up as a child of the panel, so exactly one button is found.
  components::CursorPanel withAction("Tools", new QWidget, {new QPushButton("Copy")});
  EXPECT_EQ(withAction.findChildren<QPushButton*>().size(), 1);

  components::CursorSectionHeader header("Collectors");
  // The section header upper-cases its title and prefixes it with a bar glyph and a space.
  EXPECT_EQ(header.text(), QStringLiteral("┃ COLLECTORS"));
}

TEST(TitleBar, SeparatorOnlyWithASubtitle) {
  components::CursorTitleBar bar("Tasks", std::nullopt, new QWidget);
  bar.resize(800, components::CursorTitleBar::kHeight);
  bar.show();
  // Looks up the separator among the bar's child labels by its glyph. It returns false if no such
  // label exists.
  const auto separatorVisible = [&] {
    for (QLabel* label : bar.findChildren<QLabel*>()) {
      if (label->text() == QStringLiteral("›")) {
        return label->isVisible();
      }
    }
    return false;
  };
  EXPECT_FALSE(separatorVisible());
  EXPECT_FALSE(bar.subtitle().has_value());

  // Setting a subtitle after construction must make the separator visible. isVisible is meaningful
  // here because the bar is shown.
  bar.setSubtitle(QStringLiteral("4f2a"));
  EXPECT_TRUE(separatorVisible());
  EXPECT_EQ(bar.subtitle(), QStringLiteral("4f2a"));
}

TEST(StatusBar, RightItemsSitAtTheRightEndEvenWithoutLeftItems) {
  auto* right = new components::CursorStatusItem("Quillmark Lite");
  components::CursorStatusBar bar({}, {right});
  bar.resize(900, components::CursorStatusBar::kHeight);
  bar.show();
  // Lets pending layout work run, so the items have real geometry before it is read.
  QApplication::processEvents();
  // With a 900-wide bar and no left items, a right item that starts past 600 and ends within 16
  // pixels of the edge shows it is packed to the right, not the left.
  EXPECT_GT(right->geometry().left(), 600);
  EXPECT_GE(right->geometry().right(), 900 - 16);
}

TEST(StatusChipView, PulsingDotSurvivesAColourChange) {
  components::StatusChip chip("backend", theme::color(theme::fixed::kSuccess), true);
  // A pulsing status gets a PulsingDot. The pointer is kept so its identity can be checked after
  // the update.
  auto* dot = dynamic_cast<theme::PulsingDot*>(chip.dot());
  ASSERT_NE(dot, nullptr);

  // Changing only the colour while still pulsing must recolour the same dot rather than replace
  // it, so the running pulse carries on.
  chip.setStatus("backend", theme::color(theme::fixed::kWarning), true);
  EXPECT_EQ(chip.dot(), dot) << "the running pulse is kept";
  EXPECT_EQ(dot->color(), theme::color(theme::fixed::kWarning));

  // Turning the pulse off swaps in a plain, non-pulsing dot, which must still be 6 by 6.
  chip.setStatus("backend", theme::color(theme::fixed::kWarning), false);
  EXPECT_EQ(dynamic_cast<theme::PulsingDot*>(chip.dot()), nullptr);
  EXPECT_EQ(chip.dot()->size(), QSize(6, 6));
}

} // namespace
