/*
 * Checks TaskPagerBar's static page arithmetic and its buttons. pageCount turns a total into whole
 * pages of the given size, at least 1 and at most 999,999, and heldPage clamps a stored index into
 * [0, pages - 1]. A shown bar reports clicks on previous or next through its callback only when
 * that neighbouring page exists.
 */
#include "screens/tasks/task_pager_bar.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using screens::tasks::TaskPagerBar;

TEST(TaskPagerBar, CountsWholePagesOfEightyWithinOneAndTheMaximum) {
  struct Case {
    std::int64_t total;
    std::int64_t pages;
  };
  // e.g. 161 / 80 rounds up to 3. Zero and negative totals still give one page, and 79,999,921
  // would need 1,000,000 pages but is capped.
  const std::vector<Case> cases{
      {0, 1},
      {1, 1},
      {80, 1},
      {81, 2},
      {160, 2},
      {161, 3},
      {-5, 1},
      {79'999'920, 999'999},
      {79'999'921, 999'999},
      {std::numeric_limits<std::int64_t>::max(), 999'999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(TaskPagerBar::pageCount(c.total, 80), c.pages);
  }
}

TEST(TaskPagerBar, HoldsAStoredIndexWithinThePagesThereAre) {
  struct Case {
    std::int64_t stored;
    std::int64_t pages;
    std::int64_t held;
  };
  // e.g. stored 5 with 2 pages is held at 1, and -2 is held at 0.
  const std::vector<Case> cases{{0, 1, 0}, {3, 1, 0}, {5, 2, 1}, {1, 2, 1}, {-2, 4, 0}, {2, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(TaskPagerBar::heldPage(c.stored, c.pages), c.held);
  }
}

TEST(TaskPagerBar, ButtonsAskForTheNeighbouringPageOnlyWhenThereIsOne) {
  std::vector<std::int64_t> asked;
  TaskPagerBar bar([&](std::int64_t page) { asked.push_back(page); });
  bar.resize(600, 40);
  bar.show();

  // On index 0 of 2 pages the previous click is ignored and next asks for index 1.
  bar.setPage(0, 2, 81);
  EXPECT_EQ(bar.text(), "Page 1 of 2 · 81 tasks");
  EXPECT_FALSE(bar.previousButton()->isEnabled());
  EXPECT_TRUE(bar.nextButton()->isEnabled());
  QTest::mouseClick(bar.previousButton(), Qt::LeftButton);
  QTest::mouseClick(bar.nextButton(), Qt::LeftButton);
  EXPECT_EQ(asked, (std::vector<std::int64_t>{1}));

  bar.setPage(1, 3, 170);
  EXPECT_EQ(bar.text(), "Page 2 of 3 · 170 tasks");
  QTest::mouseClick(bar.previousButton(), Qt::LeftButton);
  QTest::mouseClick(bar.nextButton(), Qt::LeftButton);
  EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 0, 2}));

  // On the last of 3 pages next is disabled, and its click adds nothing.
  bar.setPage(2, 3, 170);
  EXPECT_FALSE(bar.nextButton()->isEnabled());
  QTest::mouseClick(bar.nextButton(), Qt::LeftButton);
  EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 0, 2}));
}

} // namespace
