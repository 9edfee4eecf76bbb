#include "manager/report/report_table.h"

#include "manager/report/report_json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace manager::report {

namespace {

constexpr const char* kHeaderColour = "\x1b[1;36m";
constexpr const char* kModelColour = "\x1b[2m";
constexpr const char* kTotalColour = "\x1b[1;33m";
constexpr const char* kReset = "\x1b[0m";
constexpr std::size_t kMaxTitle = 40;
constexpr std::size_t kMaxModels = 36;
constexpr const char* kGap = "  ";

enum class Look { Plain, Model, Total };

struct Line {
  std::vector<std::string> cells;
  Look look = Look::Plain;
};

// The text cut to `max` characters, "..." marking the cut.
std::string clipped(const std::string& text, std::size_t max) {
  if (ReportTable::length(text) <= max) {
    return text;
  }
  std::string out;
  std::size_t count = 0;
  for (const char c : text) {
    const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts && ++count > max - 3) {
      break;
    }
    out.push_back(c);
  }
  return out + "...";
}

// Control characters would move the cursor or recolour the terminal: every
// cell (titles and model names come from the logs) is shown as plain text on
// one line.
std::string oneLine(std::string text) {
  for (char& c : text) {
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
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min);
  return text;
}

std::string modelList(const ReportRow& row) {
  std::string list;
  for (const auto& entry : row.byModel) {
    if (!list.empty()) {
      list += ", ";
    }
    list += entry.first.empty() ? ReportJson::kUnknownModel : entry.first;
  }
  return clipped(list, kMaxModels);
}

std::vector<std::string> keyTitles(ReportKind kind) {
  switch (kind) {
  case ReportKind::Daily:
    return {"Date"};
  case ReportKind::Weekly:
    return {"Week of"};
  case ReportKind::Monthly:
    return {"Month"};
  case ReportKind::Session:
    return {"Session", "Tool", "Last activity"};
  case ReportKind::Blocks:
    return {"Block start", "Status"};
  }
  return {"Date"};
}

std::vector<std::string> keyCells(const ReportRow& row) {
  if (row.session) {
    return {clipped(row.session->title, kMaxTitle), row.session->sourceTool,
            localMinute(row.session->lastMs)};
  }
  if (row.block) {
    return {localMinute(row.block->startMs), row.block->active ? "ACTIVE" : ""};
  }
  return {row.key};
}

std::vector<std::string> figureCells(const UsageSums& sums, bool compact) {
  if (compact) {
    return {ReportTable::grouped(sums.input), ReportTable::grouped(sums.output),
            ReportTable::grouped(sums.total()), ReportTable::dollars(sums.costUsd)};
  }
  return {ReportTable::grouped(sums.input),      ReportTable::grouped(sums.output),
          ReportTable::grouped(sums.cacheWrite), ReportTable::grouped(sums.cacheRead),
          ReportTable::grouped(sums.total()),    ReportTable::dollars(sums.costUsd)};
}

std::vector<Line> lines(const Report& report, bool compact, bool breakdown) {
  const std::size_t keys = keyTitles(report.kind).size();
  std::vector<Line> out;
  Line header{keyTitles(report.kind), Look::Plain};
  if (!compact) {
    header.cells.emplace_back("Models");
  }
  for (const char* title : compact ? std::vector<const char*>{"Input", "Output", "Total", "Cost"}
                                   : std::vector<const char*>{"Input", "Output", "Cache write",
                                                              "Cache read", "Total", "Cost"}) {
    header.cells.emplace_back(title);
  }
  out.push_back(std::move(header));
  for (const ReportRow& row : report.rows) {
    Line line{keyCells(row), Look::Plain};
    if (!compact) {
      line.cells.push_back(modelList(row));
    }
    for (std::string& cell : figureCells(row.sums, compact)) {
      line.cells.push_back(std::move(cell));
    }
    out.push_back(std::move(line));
    if (!breakdown) {
      continue;
    }
    for (const auto& [model, sums] : row.byModel) {
      Line sub{std::vector<std::string>(keys), Look::Model};
      const std::string name =
          "- " + (model.empty() ? std::string(ReportJson::kUnknownModel) : model);
      if (compact) {
        sub.cells[0] = clipped(name, kMaxModels);
      } else {
        sub.cells.push_back(clipped(name, kMaxModels));
      }
      for (std::string& cell : figureCells(sums, compact)) {
        sub.cells.push_back(std::move(cell));
      }
      out.push_back(std::move(sub));
    }
  }
  Line total{std::vector<std::string>(keys), Look::Total};
  total.cells[0] = "Total";
  if (!compact) {
    total.cells.emplace_back();
  }
  for (std::string& cell : figureCells(report.totals, compact)) {
    total.cells.push_back(std::move(cell));
  }
  out.push_back(std::move(total));
  return out;
}

std::vector<std::size_t> widths(const std::vector<Line>& table) {
  std::vector<std::size_t> w(table.front().cells.size(), 0);
  for (const Line& line : table) {
    for (std::size_t i = 0; i < line.cells.size(); ++i) {
      w[i] = std::max(w[i], ReportTable::length(line.cells[i]));
    }
  }
  return w;
}

std::size_t tableWidth(const std::vector<std::size_t>& w) {
  std::size_t sum = 0;
  for (const std::size_t column : w) {
    sum += column;
  }
  return sum + (w.empty() ? 0 : (w.size() - 1) * 2);
}

std::string burnText(const BlockInfo& block) {
  if (!block.burn) {
    return {};
  }
  const BurnRate& burn = *block.burn;
  return "Active block: " + ReportTable::grouped(std::llround(burn.tokensPerMinute)) +
         " tokens/min, " + ReportTable::dollars(burn.costUsdPerHour) + "/h; at this pace " +
         ReportTable::grouped(burn.projectedTokens) + " tokens and " +
         ReportTable::dollars(burn.projectedCostUsd) + " by " + localMinute(block.endMs) + " (" +
         std::to_string(burn.remainingMinutes) + " min left)\n";
}

} // namespace

std::size_t ReportTable::length(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string ReportTable::grouped(std::int64_t number) {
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
  const auto cents = std::llround(usd * 100);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%02lld", std::llabs(cents) % 100);
  return (cents < 0 ? "-$" : "$") + grouped(std::llabs(cents) / 100) + fraction;
}

std::string ReportTable::render(const Report& report, const Style& style) {
  if (report.rows.empty()) {
    return "No usage in this range.\n";
  }
  std::vector<Line> table = lines(report, false, style.breakdown);
  const auto plain = [](std::vector<Line>& all) {
    for (Line& line : all) {
      for (std::string& cell : line.cells) {
        cell = oneLine(std::move(cell));
      }
    }
  };
  plain(table);
  std::vector<std::size_t> w = widths(table);
  if (style.width > 0 && tableWidth(w) > static_cast<std::size_t>(style.width)) {
    table = lines(report, true, style.breakdown);
    plain(table);
    w = widths(table);
  }
  const std::size_t keys = keyTitles(report.kind).size();
  std::string out;
  const auto emit = [&](const Line& line, const char* colour) {
    std::string text;
    for (std::size_t i = 0; i < line.cells.size(); ++i) {
      const std::string& cell = line.cells[i];
      const std::string pad(w[i] - length(cell), ' ');
      // Keys and names to the left, figures to the right.
      const bool left = i < keys || (i == keys && w.size() == keys + 7);
      text += i > 0 ? kGap : "";
      text += left ? cell + (i + 1 < line.cells.size() ? pad : "") : pad + cell;
    }
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    out += colour != nullptr && style.colour ? colour + text + kReset : text;
    out += '\n';
  };
  emit(table.front(), kHeaderColour);
  out += std::string(tableWidth(w), '-') + '\n';
  for (std::size_t n = 1; n + 1 < table.size(); ++n) {
    emit(table[n], table[n].look == Look::Model ? kModelColour : nullptr);
  }
  out += std::string(tableWidth(w), '-') + '\n';
  emit(table.back(), kTotalColour);
  for (const ReportRow& row : report.rows) {
    if (row.block && row.block->active) {
      out += burnText(*row.block);
    }
  }
  return out;
}

} // namespace manager::report
