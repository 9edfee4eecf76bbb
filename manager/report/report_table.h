#pragma once

#include "manager/report/report.h"

#include <cstdint>
#include <string>

namespace manager::report {

// A report as a table for the terminal: a column per token kind, the total,
// the cost and the models. On a terminal narrower than the full table, the
// titles and model lists are shortened and then columns hidden as TableFit
// says, in the order of report_table.cpp's HideRank, and a line under the
// table names what was hidden. Widths are display widths (DisplayWidth).
// Colours (header, model rows, totals) only when asked for. Local times in
// the process's zone.
class ReportTable final {
public:
  struct Style {
    int width = 0; // the terminal's columns; 0: as wide as the table needs
    bool colour = false;
    bool breakdown = false; // a row per model under each row
  };

  [[nodiscard]] static std::string render(const Report& report, const Style& style);

  // "1,234,567"
  [[nodiscard]] static std::string grouped(std::int64_t number);
  // "$1,234.57"
  [[nodiscard]] static std::string dollars(double usd);
  // Columns a terminal gives a text, as a column's width counts them.
  [[nodiscard]] static std::size_t length(const std::string& text);
};

} // namespace manager::report
