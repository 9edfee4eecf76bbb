// The rail from the keyboard: Tab reaches every entry and the Refresh button in
// order, Space, Enter and Return press them, and the focus ring shows only
// while the focus came from the keyboard, round the control's own shape.

#include "components/cursor_activity_bar.h"
#include "components/scroll_area.h"
#include "screens/home_screen.h"
#include "support/pixels.h"
#include "theme/colors.h"
#include "theme/focus_ring.h"
#include "theme/keyboard_focus.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace {

using theme::KeyboardFocus;

class RailKeyboardTest : public ::testing::Test {
protected:
  RailKeyboardTest() {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    rail = new components::CursorActivityBar(
        0, screens::HomeScreen::navItems(), [this](int i) { selected.push_back(i); },
        [this] { ++refreshes; });
    layout->addWidget(rail);
    // Start as after a click: an earlier test may have left the keyboard in use.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
    window.resize(components::CursorActivityBar::kWidth, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // The rail's controls in the order Tab should visit them.
  [[nodiscard]] std::vector<QWidget*> controls() const {
    std::vector<QWidget*> all;
    for (int i = 0; i < 4; ++i) {
      all.push_back(rail->entry(i));
    }
    all.push_back(rail->refreshButton());
    return all;
  }

  // Whether the pixel `offset` pixels left of the control's left edge, at its
  // middle height, shows the accent (the ring's left side).
  [[nodiscard]] bool ringBeside(QWidget* control, int offset = 2) {
    const QImage image = test_support::render(window);
    const QPoint at = control->mapTo(&window, QPoint(-offset, control->height() / 2));
    return test_support::near(image.pixel(at), theme::kDarkPalette.accent, 60);
  }

  QWidget window;
  components::CursorActivityBar* rail = nullptr;
  std::vector<int> selected;
  int refreshes = 0;
};

TEST_F(RailKeyboardTest, TabVisitsEveryEntryThenRefreshAndBacktabReturns) {
  // The window put its focus on its first control when it became active, but
  // no key has been pressed yet: no ring.
  EXPECT_EQ(QApplication::focusWidget(), rail->entry(0));
  EXPECT_FALSE(KeyboardFocus::isShownOn(rail->entry(0)));
  std::vector<QWidget*> visited{QApplication::focusWidget()};
  for (std::size_t i = 1; i <= controls().size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
    EXPECT_TRUE(KeyboardFocus::isShownOn(QApplication::focusWidget())) << "step " << i;
  }
  std::vector<QWidget*> expected = controls();
  expected.push_back(rail->entry(0)); // and round again
  EXPECT_EQ(visited, expected);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), rail->refreshButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), rail->entry(3));
  EXPECT_TRUE(KeyboardFocus::isShownOn(rail->entry(3)));
  EXPECT_TRUE(selected.empty()) << "moving the focus selects nothing";
  EXPECT_EQ(refreshes, 0);
}

TEST_F(RailKeyboardTest, SpaceEnterAndReturnPressTheFocusedControl) {
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    selected.clear();
    refreshes = 0;
    for (std::size_t i = 0; i < controls().size(); ++i) {
      QWidget* control = controls()[i];
      control->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(control->hasFocus());
      QTest::keyClick(control, key);
    }
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(refreshes, 1);
  }
}

TEST_F(RailKeyboardTest, TheRingFollowsThePillForTheKeyboardAndLeavesOnAClick) {
  QWidget* entry = rail->entry(1);
  rail->entry(0)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), entry);
  ASSERT_TRUE(KeyboardFocus::isShownOn(entry));
  EXPECT_TRUE(ringBeside(entry)) << "a ring just outside the entry's rounded end";

  // The ring's corners follow the pill: at the entry's corner there is none.
  const QImage image = test_support::render(window);
  const QPoint corner = entry->mapTo(&window, QPoint(-2, -2));
  EXPECT_FALSE(test_support::near(image.pixel(corner), theme::kDarkPalette.accent, 60))
      << "a square box would reach the corner";
  const theme::FocusRingShape shape =
      theme::focusRingShape(entry->geometry(), entry->height() / 2.0);
  EXPECT_DOUBLE_EQ(shape.radius, shape.stroke.height() / 2) << "a pill round a pill";

  // A click moves the focus but shows no ring, and takes the old one away.
  QTest::mouseClick(rail->entry(2), Qt::LeftButton);
  EXPECT_EQ(selected, std::vector<int>{2});
  for (QWidget* control : controls()) {
    EXPECT_FALSE(KeyboardFocus::isShownOn(control));
  }
  EXPECT_FALSE(ringBeside(entry));
  EXPECT_FALSE(ringBeside(rail->entry(2)));

  // Focus the toolkit moves by itself after a click shows no ring either.
  rail->entry(3)->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(KeyboardFocus::isShownOn(rail->entry(3)));

  // Refresh, a rounded button: ring from the keyboard, none after a click.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), rail->refreshButton());
  EXPECT_TRUE(KeyboardFocus::isShownOn(rail->refreshButton()));
  EXPECT_TRUE(ringBeside(rail->refreshButton()));
  QTest::mouseClick(rail->refreshButton(), Qt::LeftButton);
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(KeyboardFocus::isShownOn(rail->refreshButton()));
  EXPECT_FALSE(ringBeside(rail->refreshButton()));
}

// A page's scroll area reached by Tab (its content then scrolls with the
// keys) shows the ring just inside what it shows: a page filling the window
// has no room round it.
TEST_F(RailKeyboardTest, APageScrollAreaIsRingedInsideItsEdges) {
  auto* tall = new QLabel(QStringLiteral("content"));
  tall->setMinimumHeight(2000);
  QScrollArea* page = components::transparentScrollArea(tall, Qt::Vertical);
  QWidget wide;
  auto* row = new QHBoxLayout(&wide);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* button = new QPushButton(QStringLiteral("Before"));
  row->addWidget(button);
  row->addWidget(page, 1);
  wide.resize(500, 300);
  wide.show();
  QApplication::setActiveWindow(&wide);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&wide));
  button->setFocus(Qt::TabFocusReason);
  QTest::keyClick(button, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), page);
  ASSERT_TRUE(KeyboardFocus::isShownOn(page));

  const QImage image = test_support::render(wide);
  const QWidget* viewport = page->viewport();
  const QPoint left = viewport->mapTo(&wide, QPoint(1, viewport->height() / 2));
  EXPECT_TRUE(test_support::near(image.pixel(left), theme::kDarkPalette.accent, 60))
      << "the ring's left side, just inside the page";
  const QPoint outside = viewport->mapTo(&wide, QPoint(-3, viewport->height() / 2));
  EXPECT_FALSE(test_support::near(image.pixel(outside), theme::kDarkPalette.accent, 60))
      << "nothing over the control beside it";
  QTest::keyClick(page, Qt::Key_PageDown);
  EXPECT_GT(page->verticalScrollBar()->value(), 0) << "the keys scroll the focused page";
}

// Inside a scroll area the ring keeps to the part that shows: a full-width
// row gets its sides just inside the list, a row half scrolled away a ring
// round its visible half, and a control well inside is ringed as anywhere.
TEST(FocusRingShape, KeepsInsideTheVisiblePartOfAScrollArea) {
  const QRect list(100, 50, 400, 300);
  const qreal in = theme::FocusRing::kWidth / 2;
  const qreal out = theme::FocusRing::kOffset;
  struct Case {
    const char* what;
    QRect control;
    qreal radius;
    QRectF stroke;
    qreal strokeRadius;
  };
  const std::vector<Case> cases{
      {"a full-width row", QRect(100, 120, 400, 40), 0,
       QRectF(100 + in, 120 - out, 400 - 2 * in, 40 + 2 * out), out},
      {"a row half above the top", QRect(100, 30, 400, 40), 0,
       QRectF(100 + in, 50 + in, 400 - 2 * in, 72 - 50 - in), out},
      {"a rounded row well inside", QRect(150, 120, 200, 30), 6,
       QRectF(150 - out, 120 - out, 200 + 2 * out, 30 + 2 * out), 6 + out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const theme::FocusRingShape shape = theme::focusRingShape(c.control, c.radius, list);
    EXPECT_EQ(shape.stroke, c.stroke);
    EXPECT_DOUBLE_EQ(shape.radius, c.strokeRadius);
    const QRectF outer = shape.stroke.adjusted(-in, -in, in, in);
    EXPECT_TRUE(QRectF(list).contains(outer)) << "the stroke's outer edge stays inside";
  }
  // Without bounds, nothing changes.
  EXPECT_EQ(theme::focusRingShape(QRect(100, 120, 400, 40), 0).stroke,
            QRectF(100 - out, 120 - out, 400 + 2 * out, 40 + 2 * out));
}

} // namespace
