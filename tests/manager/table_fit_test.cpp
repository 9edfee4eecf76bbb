#include "manager/report/table_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using manager::report::TableFit;
using Widths = std::vector<std::size_t>;

// A title (40, may shrink to 12), models (30, may shrink to 12, rank 3),
// cache (11, rank 1), input (8, rank 2), cost (6, never hidden).
const std::vector<TableFit::Column> kColumns{
    {40, 12, 0}, {30, 12, 3}, {11, 11, 1}, {8, 8, 2}, {6, 6, 0}};

TEST(TableFitTest, ShortensTextThenHidesByRankThenGivesTheRestBack) {
  struct Case {
    std::size_t width;
    Widths widths;
  };
  const std::vector<Case> cases{
      {0, {40, 30, 11, 8, 6}},   // no limit: as wide as it needs
      {200, {40, 30, 11, 8, 6}}, // room enough
      {103, {40, 30, 11, 8, 6}}, // just enough
      {100, {40, 27, 11, 8, 6}}, // the texts at their least, then back: the title first
      {80, {35, 12, 11, 8, 6}},  {57, {12, 12, 11, 8, 6}}, // all shown, the texts at their least
      {56, {24, 12, 0, 8, 6}}, // the cache column (rank 1) goes, its room to the title
      {40, {18, 12, 0, 0, 6}}, // then the input (2)
      {30, {22, 0, 0, 0, 6}},  // then the models (3)
      {10, {12, 0, 0, 0, 6}},  // what is never hidden stays, too wide
  };
  for (const Case& c : cases) {
    const Widths widths = TableFit::fit(kColumns, c.width);
    EXPECT_EQ(widths, c.widths) << c.width;
    if (c.width >= 20) {
      EXPECT_LE(TableFit::span(widths), c.width == 0 ? 1000 : c.width) << c.width;
    }
  }
}

} // namespace
