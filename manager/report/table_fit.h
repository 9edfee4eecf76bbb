#pragma once

#include <cstddef>
#include <vector>

namespace manager::report {

// How the columns of a terminal table share the terminal's width, the one
// rule every report's table follows: a text column that may be shortened
// ("..." marking the cut) gives up its width down to its least before any
// column is hidden; then, while the table is still too wide, the column of
// the lowest hiding rank is hidden; what is left of the width goes back to
// the shortened columns, the first first. Columns of rank 0 are never hidden.
class TableFit final {
public:
  static constexpr std::size_t kGap = 2; // spaces between two columns

  struct Column {
    std::size_t natural = 0; // its widest cell or title
    std::size_t least = 0;   // how narrow it may get; `natural` when it is never shortened
    int hideRank = 0;
  };

  // Each column's width, 0 for a hidden one; `width` 0: every column as wide
  // as it needs. A table whose unhidable columns are wider than `width` is
  // left that wide.
  [[nodiscard]] static std::vector<std::size_t> fit(const std::vector<Column>& columns,
                                                    std::size_t width);
  // The width of a table with these columns (hidden ones taking none).
  [[nodiscard]] static std::size_t span(const std::vector<std::size_t>& widths);
};

} // namespace manager::report
