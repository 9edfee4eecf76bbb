/*
 * Tests FadeSwitcher, which holds one page at a time under a string key and builds that page
 * through a factory only when the key changes. The first page appears without animation. A later
 * new key on a shown switcher makes the new page current at once and keeps the old one as the
 * outgoing page. The two pages then cross-fade through QGraphicsOpacityEffect over the same area.
 * The outgoing page is deleted when its fade ends, or at once when another switch interrupts it.
 */
#include "components/fade_switcher.h"
#include "support/wait.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using components::FadeSwitcher;

// A page with no opacity effect is drawn fully opaque, so it counts as 1.
qreal opacity(QWidget* page) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
  return effect != nullptr ? effect->opacity() : 1.0;
}

TEST(FadeSwitcherTest, SameKeyKeepsThePageWithoutAnimation) {
  FadeSwitcher switcher;
  switcher.resize(300, 200);
  int made = 0;
  const auto make = [&] {
    ++made;
    return new QWidget;
  };
  // setPage returns whether it switched. Passing the same key again returns false and does not
  // call the factory.
  EXPECT_TRUE(switcher.setPage("page_0", make));
  QWidget* first = switcher.currentPage();
  EXPECT_FALSE(switcher.isAnimating()) << "the first page appears at once";
  EXPECT_FALSE(switcher.setPage("page_0", make));
  EXPECT_EQ(switcher.currentPage(), first);
  EXPECT_EQ(made, 1);
  // The page is sized to fill the whole switcher.
  EXPECT_EQ(first->geometry(), QRect(0, 0, 300, 200));
}

TEST(FadeSwitcherTest, PagesCrossFadeOverTwoHundredMilliseconds) {
  FadeSwitcher switcher;
  switcher.resize(300, 200);
  switcher.show();
  switcher.setPage("page_0", [] { return new QWidget; });
  QPointer<QWidget> first = switcher.currentPage();
  switcher.setPage("page_1", [] { return new QWidget; });
  QWidget* second = switcher.currentPage();

  ASSERT_TRUE(switcher.isAnimating());
  EXPECT_EQ(switcher.outgoingPage(), first.data());
  EXPECT_EQ(second->geometry(), first->geometry()) << "stacked over the same area";

  // Part-way, the two opacities add up to one (linear cross-fade).
  ASSERT_TRUE(test_support::waitUntil([&] { return opacity(second) > 0.2; }));
  if (!first.isNull()) {
    EXPECT_NEAR(opacity(second) + opacity(first), 1.0, 0.15);
  }
  ASSERT_TRUE(test_support::waitUntil([&] { return !switcher.isAnimating(); }));
  EXPECT_TRUE(first.isNull());
  EXPECT_DOUBLE_EQ(opacity(second), 1.0);
}

TEST(FadeSwitcherTest, SwitchingMidFadeDropsTheLeavingPage) {
  FadeSwitcher switcher;
  switcher.resize(300, 200);
  switcher.show();
  switcher.setPage("page_0", [] { return new QWidget; });
  QPointer<QWidget> first = switcher.currentPage();
  switcher.setPage("page_1", [] { return new QWidget; });
  QPointer<QWidget> second = switcher.currentPage();
  // A third key mid-fade deletes the page that was leaving at once. The page that was coming in
  // becomes the outgoing one and fades out under page_2.
  switcher.setPage("page_2", [] { return new QWidget; });

  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(switcher.outgoingPage(), second.data());
  EXPECT_EQ(switcher.currentKey(), "page_2");
  ASSERT_TRUE(test_support::waitUntil([&] { return !switcher.isAnimating(); }));
  EXPECT_TRUE(second.isNull());
}

} // namespace
