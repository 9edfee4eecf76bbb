/*
 * Shares a terminal's width among table columns as TableFit describes. fit starts each column at
 * its least width, hides columns by rank until span fits the width, then hands what is left back
 * to shortened columns in order. span measures a set of widths together with the gaps between
 * shown columns.
 */
#include "manager/report/table_fit.h"

#include <algorithm>

namespace manager::report {

std::size_t TableFit::span(const std::vector<std::size_t>& widths) {
  std::size_t sum = 0;
  std::size_t shown = 0;
  for (const std::size_t w : widths) {
    if (w > 0) {
      sum += w;
      ++shown;
    }
  }
  // Widths {5, 0, 3}: sum 8, two shown columns, one gap of 2, so 10.
  return sum + (shown > 0 ? (shown - 1) * kGap : 0);
}

std::vector<std::size_t> TableFit::fit(const std::vector<Column>& columns, std::size_t width) {
  std::vector<std::size_t> widths;
  for (const Column& c : columns) {
    widths.push_back(
        std::max<std::size_t>(width == 0 ? c.natural : std::min(c.least, c.natural), 1));
  }
  if (width == 0) {
    return widths;
  }
  while (span(widths) > width) {
    std::size_t hide = columns.size();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (widths[i] > 0 && columns[i].hideRank > 0 &&
          (hide == columns.size() || columns[i].hideRank < columns[hide].hideRank)) {
        hide = i;
      }
    }
    if (hide == columns.size()) {
      return widths; // only what is never hidden, and still too wide
    }
    widths[hide] = 0;
  }
  std::size_t slack = width - span(widths);
  for (std::size_t i = 0; i < columns.size() && slack > 0; ++i) {
    if (widths[i] > 0 && widths[i] < columns[i].natural) {
      const std::size_t grant = std::min(slack, columns[i].natural - widths[i]);
      widths[i] += grant;
      slack -= grant;
    }
  }
  return widths;
}

} // namespace manager::report
