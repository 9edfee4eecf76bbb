/*
 * Renders a Report as a text table for the terminal. build lays the report out as columns and
 * lines of cells; measure turns each column into the natural and least widths TableFit works with;
 * render fits them to the terminal. When a breakdown's Models column gets no room, render rebuilds
 * the table once with the model names under the key. The hidden columns are then listed under the
 * table in hiding order, followed by the burn rate of an active block, as wrapped text. grouped
 * and dollars format every figure cell.
 */
#include "manager/report/report_table.h"

#include "manager/report/report_json.h"
#include "manager/report/table_fit.h"
#include "manager/util/display_width.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace manager::report {

namespace {

using util::DisplayWidth;

// ANSI escape sequences wrapped around a whole emitted line, used only when Style asks for colour.
constexpr const char* kHeaderColour = "\x1b[1;36m";
constexpr const char* kModelColour = "\x1b[2m";
constexpr const char* kTotalColour = "\x1b[1;33m";
constexpr const char* kReset = "\x1b[0m";
// Titles and model lists are clipped to these widths before any fitting, so even a wide terminal
// never shows longer ones.
constexpr std::size_t kMaxTitle = 40;
constexpr std::size_t kMaxModels = 36;
// A shortened text column keeps at least this many columns.
constexpr std::size_t kLeastText = 12;

// The order in which columns give way to a narrow terminal (TableFit):
// the cache columns first, then the models, what names a row beside its key,
// and last the input and output; the key, the total and the cost stay.
enum HideRank : int {
  // TableFit hides the lowest positive rank first; rank 0 is never hidden.
  kNever = 0,
  kCacheWrite = 1,
  kCacheRead = 2,
  kModels = 3,
  kKeyDetail = 4, // a session's tool, a block's status
  kKeyTime = 5,   // a session's last activity
  kInput = 6,
  kOutput = 7,
};

// Picks a line's colour and, for Cut::Names, whether its key cell may be shortened.
enum class Look { Plain, Model, Total };
// Which of a column's cells may be shortened: none, the model names put in
// the key column, or all.
enum class Cut { Never, Names, Always };

// A column with left set pads its cells on the right; the others are right-aligned.
struct Column {
  std::string title;
  bool left = false;
  Cut cut = Cut::Never;
  int hideRank = kNever;
};

// One cell per column, in the order of Table::columns.
struct Line {
  std::vector<std::string> cells;
  Look look = Look::Plain;
};

struct Table {
  std::vector<Column> columns;
  std::vector<Line> lines; // the rows, then the total
};

// Control characters would move the cursor or recolour the terminal: every
// cell (titles and model names come from the logs) is shown as plain text on
// one line.
std::string oneLine(std::string text) {
  for (char& c : text) {
    // Only bytes below 0x20 and DEL are replaced; bytes from 0x80 up are left, so multibyte UTF-8
    // text survives.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = ' ';
    }
  }
  return text;
}

std::string localMinute(std::int64_t epochMs) {
  const auto t = static_cast<std::time_t>(epochMs / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[64];
  // Formats the instant as YYYY-MM-DD HH:MM in the process's time zone.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min);
  return text;
}

std::string modelName(const std::string& model) {
  return model.empty() ? std::string(ReportJson::kUnknownModel) : model;
}

std::string modelList(const ReportRow& row) {
  std::string list;
  for (const auto& entry : row.byModel) {
    // Comma-separated names in byModel's order; the whole list is clipped once, after joining.
    list += (list.empty() ? "" : ", ") + modelName(entry.first);
  }
  return DisplayWidth::clipped(oneLine(list), kMaxModels);
}

std::vector<Column> keyColumns(ReportKind kind, bool namesInKey) {
  // Cut::Names only when the breakdown's model lines put their names in the key column: those
  // cells may be shortened, while the real keys keep their full width.
  const Cut names = namesInKey ? Cut::Names : Cut::Never;
  switch (kind) {
  case ReportKind::Weekly:
    return {{"Week of", true, names, kNever}};
  case ReportKind::Monthly:
    return {{"Month", true, names, kNever}};
  case ReportKind::Session:
    // A session's title may always be shortened; its tool and last activity can be hidden instead.
    return {{"Session", true, Cut::Always, kNever},
            {"Tool", true, Cut::Never, kKeyDetail},
            {"Last activity", true, Cut::Never, kKeyTime}};
  case ReportKind::Blocks:
    return {{"Block start", true, names, kNever}, {"Status", true, Cut::Never, kKeyDetail}};
  case ReportKind::Daily:
    break;
  }
  // Daily leaves the switch and takes this single Date column.
  return {{"Date", true, names, kNever}};
}

std::vector<std::string> keyCells(const ReportRow& row) {
  if (row.session) {
    return {DisplayWidth::clipped(oneLine(row.session->title), kMaxTitle),
            oneLine(row.session->sourceTool), localMinute(row.session->lastMs)};
  }
  if (row.block) {
    // An inactive block leaves its Status cell empty.
    return {localMinute(row.block->startMs), row.block->active ? "ACTIVE" : ""};
  }
  return {oneLine(row.key)};
}

std::vector<std::string> figureCells(const UsageSums& sums) {
  // The order must match the six figure columns that build appends: input, output, cache write,
  // cache read, total, cost.
  return {ReportTable::grouped(sums.input),      ReportTable::grouped(sums.output),
          ReportTable::grouped(sums.cacheWrite), ReportTable::grouped(sums.cacheRead),
          ReportTable::grouped(sums.total()),    ReportTable::dollars(sums.costUsd)};
}

// Every column the report has; the model names in a column of their own, or
// (`withModels` false) under the key in the first column.
Table build(const Report& report, bool breakdown, bool withModels) {
  Table table;
  // Model names move under the key only in a breakdown drawn without a Models column.
  table.columns = keyColumns(report.kind, breakdown && !withModels);
  // The number of key columns, used to give model and total lines that many key cells.
  const std::size_t keys = table.columns.size();
  if (withModels) {
    table.columns.push_back({"Models", true, Cut::Always, kModels});
  }
  for (const Column& figure :
       {Column{"Input", false, Cut::Never, kInput}, Column{"Output", false, Cut::Never, kOutput},
        Column{"Cache write", false, Cut::Never, kCacheWrite},
        Column{"Cache read", false, Cut::Never, kCacheRead},
        Column{"Total", false, Cut::Never, kNever}, Column{"Cost", false, Cut::Never, kNever}}) {
    table.columns.push_back(figure);
  }
  // Each line gets exactly one cell per column: its key cells, the models cell when there is a
  // Models column, then the six figures.
  const auto add = [&](std::vector<std::string> key, std::string models, const UsageSums& sums,
                       Look look) {
    Line line{std::move(key), look};
    if (withModels) {
      line.cells.push_back(std::move(models));
    }
    for (std::string& cell : figureCells(sums)) {
      line.cells.push_back(std::move(cell));
    }
    table.lines.push_back(std::move(line));
  };
  for (const ReportRow& row : report.rows) {
    add(keyCells(row), modelList(row), row.sums, Look::Plain);
    if (!breakdown) {
      continue;
    }
    // A breakdown line per model, named "- model", either in the Models column or in the first key
    // column, with its other key cells empty.
    for (const auto& [model, sums] : row.byModel) {
      std::string name = DisplayWidth::clipped(oneLine("- " + modelName(model)), kMaxModels);
      std::vector<std::string> key(keys);
      if (!withModels) {
        key[0] = std::move(name);
      }
      add(std::move(key), withModels ? std::move(name) : std::string(), sums, Look::Model);
    }
  }
  // The total is always the last line, and render relies on that.
  std::vector<std::string> total(keys);
  total[0] = "Total";
  add(std::move(total), "", report.totals, Look::Total);
  return table;
}

// The least width is the widest cell that may not be cut (or the title), but no less than
// kLeastText or the natural width. For example, a Models column with a 6-wide title and a widest
// cell of 36 gets natural 36 and least max(6, min(36, 12)) = 12.
std::vector<TableFit::Column> measure(const Table& table) {
  std::vector<TableFit::Column> out;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const Column& column = table.columns[i];
    std::size_t natural = DisplayWidth::of(column.title);
    std::size_t fixed = natural; // what is never shortened
    for (const Line& line : table.lines) {
      const std::size_t width = DisplayWidth::of(line.cells[i]);
      natural = std::max(natural, width);
      // Under Cut::Names only model lines may be shortened, so real keys, titles and the total set
      // the column's least width.
      if (column.cut == Cut::Never || (column.cut == Cut::Names && line.look != Look::Model)) {
        fixed = std::max(fixed, width);
      }
    }
    out.push_back({natural, std::max(fixed, std::min(natural, kLeastText)), column.hideRank});
  }
  return out;
}

std::string burnText(const BlockInfo& block) {
  const BurnRate& burn = *block.burn;
  // Tokens per minute are rounded to a whole number before grouping.
  return "Active block: " + ReportTable::grouped(std::llround(burn.tokensPerMinute)) +
         " tokens/min, " + ReportTable::dollars(burn.costUsdPerHour) + "/h; at this pace " +
         ReportTable::grouped(burn.projectedTokens) + " tokens and " +
         ReportTable::dollars(burn.projectedCostUsd) + " by " + localMinute(block.endMs) + " (" +
         std::to_string(burn.remainingMinutes) + " min left)";
}

void appendWrapped(std::string& out, const std::string& text, int width) {
  for (const std::string& line : DisplayWidth::wrapped(text, static_cast<std::size_t>(width))) {
    out += line + '\n';
  }
}

} // namespace

std::size_t ReportTable::length(const std::string& text) {
  return DisplayWidth::of(text);
}

std::string ReportTable::grouped(std::int64_t number) {
  // The magnitude's digits get a comma before each group of three counted from the right. With
  // 1234567 (7 digits), commas go before indexes 1 and 4, giving 1,234,567.
  std::string digits = std::to_string(number < 0 ? -number : number);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out.push_back(',');
    }
    out.push_back(digits[i]);
  }
  return number < 0 ? "-" + out : out;
}

std::string ReportTable::dollars(double usd) {
  // Rounds to whole cents first: 1234.567 becomes 123457 cents, which gives "$1,234.57"; a
  // negative amount gives "-$".
  const auto cents = std::llround(usd * 100);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%02lld", std::llabs(cents) % 100);
  return (cents < 0 ? "-$" : "$") + grouped(std::llabs(cents) / 100) + fraction;
}

std::string ReportTable::render(const Report& report, const Style& style) {
  // An empty report prints only this line, with no header or total.
  if (report.rows.empty()) {
    return "No usage in this range.\n";
  }
  // A negative width counts as 0, which TableFit reads as no limit.
  const std::size_t width = static_cast<std::size_t>(std::max(style.width, 0));
  Table table = build(report, style.breakdown, true);
  std::vector<std::size_t> w = TableFit::fit(measure(table), width);
  std::vector<std::pair<int, std::string>> hidden;
  // In the first build the Models column sits right after the key columns, so a width of 0 at that
  // index means the fit hid it.
  if (style.breakdown && w[keyColumns(report.kind, false).size()] == 0) {
    // No room for the models: their names go under the key instead.
    hidden.emplace_back(kModels, "Models");
    // Recorded under kModels so that the note lists it in hiding order with the rest.
    table = build(report, true, false);
    w = TableFit::fit(measure(table), width);
  }
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] == 0) {
      hidden.emplace_back(table.columns[i].hideRank, table.columns[i].title);
    }
  }
  std::string out;
  const auto emit = [&](const std::vector<std::string>& cells, const char* colour) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (w[i] == 0) {
        continue;
      }
      const std::string cell = DisplayWidth::clipped(cells[i], w[i]);
      const std::string pad(w[i] - DisplayWidth::of(cell), ' ');
      text += i > 0 ? std::string(TableFit::kGap, ' ') : ""; // the first column is never hidden
      text += table.columns[i].left ? cell + pad : pad + cell;
    }
    // Trailing padding from left-aligned or empty last cells is trimmed before any colour reset is
    // added.
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    // Lines without a colour (nullptr) stay plain even when colour is on.
    out += colour != nullptr && style.colour ? colour + text + kReset : text;
    out += '\n';
  };
  std::vector<std::string> titles;
  for (const Column& column : table.columns) {
    titles.push_back(column.title);
  }
  // The rule spans the shown columns and the gaps between them.
  const std::string rule(TableFit::span(w), '-');
  emit(titles, kHeaderColour);
  out += rule + '\n';
  // Every line but the last, which is the total, drawn after the second rule.
  for (std::size_t n = 0; n + 1 < table.lines.size(); ++n) {
    emit(table.lines[n].cells, table.lines[n].look == Look::Model ? kModelColour : nullptr);
  }
  out += rule + '\n';
  emit(table.lines.back().cells, kTotalColour);
  if (!hidden.empty()) {
    // Sorting by rank, then title, lists the hidden columns in the order they gave way.
    std::sort(hidden.begin(), hidden.end());
    std::string names;
    for (const auto& [rank, title] : hidden) {
      names += (names.empty() ? "" : ", ") + title;
    }
    appendWrapped(out,
                  "Hidden to fit " + std::to_string(width) + " columns: " + names +
                      " (widen the terminal or use --json)",
                  style.width);
  }
  for (const ReportRow& row : report.rows) {
    // One wrapped burn-rate paragraph for each active block that has a burn rate.
    if (row.block && row.block->active && row.block->burn) {
      appendWrapped(out, burnText(*row.block), style.width);
    }
  }
  return out;
}

} // namespace manager::report
