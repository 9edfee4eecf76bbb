/*
 * Checks the usage reports built over the hand-worked fixture and over a seeded store. It covers
 * period keys in several time zones, date ranges and filters, five-hour blocks with the active
 * block's pace, sessions, and the JSON and table renderings. Each report is built inside a read on
 * the store's connection. Most cases build it twice, from the aggregates and from the raw events,
 * and expect the same figures. A ZoneGuard is set before building, since the local period a
 * request falls in depends on the process time zone.
 */
#include "manager/dashboard/cost_report.h"
#include "manager/dashboard/dashboard_service.h"
#include "manager/report/report_builder.h"
#include "manager/report/report_json.h"
#include "manager/report/report_table.h"
#include "manager/seed/demo_seeder.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "report_fixture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using manager::report::Report;
using manager::report::ReportBuilder;
using manager::report::ReportKind;
using manager::report::ReportQuery;
using manager::report::UsageReader;
using manager::report::UsageSums;
using manager_test::ReportFixture;
using manager_test::ZoneGuard;

// The builder borrows the connection that Database::read hands to the lambda. The report leaves
// through the captured reference before read returns.
Report build(manager::store::Database& db, ReportKind kind, const ReportQuery& query,
             UsageReader::Source source = UsageReader::Source::Aggregates) {
  Report report;
  db.read(
      [&](manager::sql::Connection& c) { report = ReportBuilder(c, source).build(kind, query); });
  return report;
}

// Every fixture report is read at the fixture's fixed clock, so the active block and its remaining
// minutes do not depend on when the test runs.
ReportQuery fixtureQuery() {
  ReportQuery query;
  query.nowMs = ReportFixture::now();
  return query;
}

// Total tokens per row key.
std::map<std::string, std::int64_t> totals(const Report& report) {
  std::map<std::string, std::int64_t> out;
  for (const auto& row : report.rows) {
    out[row.key] = row.sums.total();
  }
  return out;
}

// Every count must match exactly. Cost gets a 1e-9 tolerance because floating sums reached by
// different paths can differ in their last bits.
void expectSameSums(const UsageSums& a, const UsageSums& b, const std::string& where) {
  EXPECT_EQ(a.input, b.input) << where;
  EXPECT_EQ(a.output, b.output) << where;
  EXPECT_EQ(a.cacheWrite, b.cacheWrite) << where;
  EXPECT_EQ(a.cacheRead, b.cacheRead) << where;
  EXPECT_EQ(a.requests, b.requests) << where;
  EXPECT_EQ(a.unpriced, b.unpriced) << where;
  EXPECT_NEAR(a.costUsd, b.costUsd, 1e-9) << where;
}

// Rows are compared by position, so both reports must put their rows in the same order. Models
// within a row are matched by name.
void expectSameReport(const Report& a, const Report& b, const std::string& where) {
  ASSERT_EQ(a.rows.size(), b.rows.size()) << where;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const std::string at = where + " row " + a.rows[i].key;
    EXPECT_EQ(a.rows[i].key, b.rows[i].key) << at;
    expectSameSums(a.rows[i].sums, b.rows[i].sums, at);
    // Equal sizes, plus each of a's models found once in b, means both rows hold the same set of
    // models.
    ASSERT_EQ(a.rows[i].byModel.size(), b.rows[i].byModel.size()) << at;
    for (const auto& [model, sums] : a.rows[i].byModel) {
      ASSERT_EQ(b.rows[i].byModel.count(model), 1u) << at << " " << model;
      expectSameSums(sums, b.rows[i].byModel.at(model), at + " " + model);
    }
  }
  expectSameSums(a.totals, b.totals, where + " totals");
}

class ReportTest : public testing::Test {
protected:
  ReportFixture fixture_;
};

// The grand total is 10,370 in every zone: 550 + 220 + 5,100 + 4,500 over the four tasks. A zone
// only moves requests between periods.
TEST_F(ReportTest, PeriodsFollowTheLocalCalendarOfTheZone) {
  struct Case {
    const char* zone;
    ReportKind kind;
    std::map<std::string, std::int64_t> expected;
  };
  // In UTC the 10th holds 2,800 from the third task plus 4,500 from the fourth. In New York 18:20Z
  // and 18:40Z are 14:20 and 14:40 local, so both stay on the 8th.
  const std::vector<Case> cases = {
      {"UTC0",
       ReportKind::Daily,
       {{"2026-03-01", 550}, {"2026-03-08", 220}, {"2026-03-09", 2300}, {"2026-03-10", 7300}}},
      // +05:30: 18:20Z and 18:40Z are two days; 23:55Z is the next morning.
      {"Asia/Kolkata",
       ReportKind::Daily,
       {{"2026-03-01", 550}, {"2026-03-08", 110}, {"2026-03-09", 110}, {"2026-03-10", 9600}}},
      // Summer time begins on 2026-03-08 at 07:00Z; 00:05Z on the 10th is the 9th's evening.
      {"America/New_York",
       ReportKind::Daily,
       {{"2026-03-01", 550}, {"2026-03-08", 220}, {"2026-03-09", 5100}, {"2026-03-10", 4500}}},
      // 2026-03-01 and 03-08 are Sundays: they end their weeks.
      {"UTC0",
       ReportKind::Weekly,
       {{"2026-02-23", 550}, {"2026-03-02", 220}, {"2026-03-09", 9600}}},
      {"Asia/Kathmandu", ReportKind::Monthly, {{"2026-03", 10370}}},
  };
  for (const Case& c : cases) {
    // The guard lives for one case, so each case's zone is undone before the next case sets its
    // own.
    const ZoneGuard zone(c.zone);
    // Both sources are read in each zone, so aggregates and events must agree on which local
    // period each request falls in.
    for (const auto source : {UsageReader::Source::Aggregates, UsageReader::Source::Events}) {
      const Report report = build(fixture_.db(), c.kind, fixtureQuery(), source);
      EXPECT_EQ(totals(report), c.expected) << c.zone;
      EXPECT_EQ(report.totals.total(), 10370) << c.zone;
    }
  }
}

TEST_F(ReportTest, RangesAndFiltersPickTheirRequests) {
  const ZoneGuard zone("UTC0");
  struct Case {
    const char* name;
    ReportQuery query;
    std::map<std::string, std::int64_t> expected;
  };
  // Each case starts from the fixture clock and changes only the fields its lambda sets, leaving
  // every other filter empty.
  const auto query = [](auto change) {
    ReportQuery q = fixtureQuery();
    change(q);
    return q;
  };
  // The agent case sums the second and third tasks: 220, then 2,300 and 2,800. The project "shop"
  // matches the third task's repository but not the folder shop-api. "tools" matches the last
  // folder name of /w/Tools regardless of case. "src" names only a middle folder and matches
  // nothing.
  const std::vector<Case> cases = {
      {"since the 9th",
       query([](ReportQuery& q) { q.fromMs = ReportFixture::at("2026-03-09T00:00:00Z"); }),
       {{"2026-03-09", 2300}, {"2026-03-10", 7300}}},
      {"until the 9th, 23:59:59.999",
       query([](ReportQuery& q) { q.toMs = ReportFixture::at("2026-03-09T23:59:59.999Z"); }),
       {{"2026-03-01", 550}, {"2026-03-08", 220}, {"2026-03-09", 2300}}},
      {"a range inside an hour",
       query([](ReportQuery& q) {
         // Only the 18:40 request (100 in, 10 out) lies in this half hour, so the day shows 110
         // rather than 220.
         q.fromMs = ReportFixture::at("2026-03-08T18:30:00Z");
         q.toMs = ReportFixture::at("2026-03-08T18:59:59.999Z");
       }),
       {{"2026-03-08", 110}}},
      {"tool", query([](ReportQuery& q) { q.sourceTool = "CURSOR"; }), {{"2026-03-10", 4500}}},
      {"agent",
       query([](ReportQuery& q) { q.agentId = "a1"; }),
       {{"2026-03-08", 220}, {"2026-03-09", 2300}, {"2026-03-10", 2800}}},
      {"model: the tasks that used it",
       query([](ReportQuery& q) { q.model = "gpt-4o"; }),
       {{"2026-03-08", 220}, {"2026-03-10", 4500}}},
      {"project by repository",
       query([](ReportQuery& q) { q.project = "shop"; }),
       {{"2026-03-09", 2300}, {"2026-03-10", 2800}}},
      {"project by folder name, any case",
       query([](ReportQuery& q) { q.project = "tools"; }),
       {{"2026-03-01", 550}}},
      {"project by folder",
       query([](ReportQuery& q) { q.project = "/home/dev/src/shop-api"; }),
       {{"2026-03-08", 220}}},
      {"no folder named so", query([](ReportQuery& q) { q.project = "src"; }), {}},
  };
  for (const Case& c : cases) {
    for (const auto source : {UsageReader::Source::Aggregates, UsageReader::Source::Events}) {
      EXPECT_EQ(totals(build(fixture_.db(), ReportKind::Daily, c.query, source)), c.expected)
          << c.name;
    }
  }
}

TEST_F(ReportTest, BlocksOfFiveHoursAndTheActiveOnesPace) {
  const ZoneGuard zone("UTC0");
  const Report report = build(fixture_.db(), ReportKind::Blocks, fixtureQuery());
  // Each block starts on the hour of its first request. 10:01 opens 10:00, 18:20 opens 18:00,
  // 14:05 opens 14:00, and 23:55 opens 23:00 and also takes 00:05, which gives four blocks.
  ASSERT_EQ(report.rows.size(), 4u);
  EXPECT_EQ(totals(report),
            (std::map<std::string, std::int64_t>{{"2026-03-01T10:00:00.000Z", 550},
                                                 {"2026-03-08T18:00:00.000Z", 220},
                                                 // 23:55 and 00:05 the next day share a block.
                                                 {"2026-03-09T23:00:00.000Z", 5100},
                                                 {"2026-03-10T14:00:00.000Z", 4500}}));
  // At 15:10 only the last block can still be running. Every earlier block carries no burn rate.
  for (std::size_t i = 0; i + 1 < report.rows.size(); ++i) {
    EXPECT_FALSE(report.rows[i].block->active);
    EXPECT_FALSE(report.rows[i].block->burn);
  }
  const auto& active = *report.rows.back().block;
  EXPECT_TRUE(active.active);
  // Five hours from its 14:00 start, the block ends at 19:00, after the 15:10 clock.
  EXPECT_EQ(active.endMs, ReportFixture::at("2026-03-10T19:00:00Z"));
  EXPECT_EQ(active.firstMs, ReportFixture::at("2026-03-10T14:05:00Z"));
  EXPECT_EQ(active.lastMs, ReportFixture::at("2026-03-10T15:05:00Z"));
  ASSERT_TRUE(active.burn);
  // 4,500 tokens and $0.0225 in the hour from the first request to the last;
  // 230 minutes from now (15:10) to the block's end.
  EXPECT_DOUBLE_EQ(active.burn->tokensPerMinute, 75.0);
  EXPECT_NEAR(active.burn->costUsdPerHour, 0.0225, 1e-12);
  EXPECT_EQ(active.burn->remainingMinutes, 230);
  EXPECT_EQ(active.burn->projectedTokens, 4500 + 75 * 230);
  EXPECT_NEAR(active.burn->projectedCostUsd, 0.0225 + 0.0225 * 230 / 60, 1e-12);

  // Read after the block has ended, it is no longer active.
  ReportQuery later = fixtureQuery();
  // At exactly 19:00 the block counts as ended, so its end is exclusive.
  later.nowMs = ReportFixture::at("2026-03-10T19:00:00Z");
  EXPECT_FALSE(build(fixture_.db(), ReportKind::Blocks, later).rows.back().block->active);
}

TEST_F(ReportTest, SessionsInOrderOfTheirLastRequest) {
  const ZoneGuard zone("UTC0");
  const Report report = build(fixture_.db(), ReportKind::Session, fixtureQuery());
  ASSERT_EQ(report.rows.size(), 4u);
  std::vector<std::string> ids;
  for (const auto& row : report.rows) {
    ids.push_back(row.key);
  }
  // Sessions are ordered by their last request: 10:01 on the 1st, 18:40 on the 8th, 00:05 on the
  // 10th, then 15:05 on the 10th.
  EXPECT_EQ(ids, (std::vector<std::string>{"aider:3", "cline:4", "claude:1", "cursor:2"}));
  const auto& claude = *report.rows[2].session;
  EXPECT_EQ(claude.title, "Fix \"cart\", totals\nand tax");
  EXPECT_EQ(claude.sourceTool, "CLAUDE_CODE");
  EXPECT_EQ(claude.project, "shop");
  EXPECT_EQ(claude.firstMs, ReportFixture::at("2026-03-09T23:55:00Z"));
  EXPECT_EQ(claude.lastMs, ReportFixture::at("2026-03-10T00:05:00Z"));
  EXPECT_EQ(report.rows[2].sums.total(), 5100);
  // Per million tokens: 1000×3 + 200×15 + 100×3.75 + 1000×0.30 = 6,675, and 2000×3 + 300×15 +
  // 500×0.30 = 10,650.
  EXPECT_NEAR(report.rows[2].sums.costUsd, 0.006675 + 0.01065, 1e-12);
  // No title: the id; no repository: the folder.
  EXPECT_EQ(report.rows[0].session->title, "aider:3");
  EXPECT_EQ(report.rows[0].session->project, "/w/Tools");
  // The first task's one request uses a model with no price, so it is counted as unpriced.
  EXPECT_EQ(report.rows[0].sums.unpriced, 1);
}

// The shape documented for `report --json`, every figure worked out by hand.
TEST_F(ReportTest, JsonShape) {
  const ZoneGuard zone("UTC0");
  ReportQuery query = fixtureQuery();
  // From the 9th on, only the third and fourth tasks' requests remain: 2,300 on the 9th and 7,300
  // on the 10th in UTC.
  query.fromMs = ReportFixture::at("2026-03-09T00:00:00Z");
  manager::report::ReportHeading heading;
  heading.timezone = "UTC";
  heading.since = "2026-03-09";
  heading.breakdown = true;
  const Json json =
      manager::report::ReportJson::render(build(fixture_.db(), ReportKind::Daily, query), heading);
  // The 10th's 0.03315 is 0.01065 + 0.015 + 0.0075. "models" is in name order. byModel puts the
  // model with 4,500 tokens and 0.0225 ahead of the one with 2,800.
  EXPECT_EQ(json, Json::parse(R"({
    "report": "daily", "timezone": "UTC", "since": "2026-03-09", "until": null,
    "filters": {"sourceTool": null, "agentId": null, "model": null, "project": null},
    "rows": [
      {"period": "2026-03-09", "models": ["claude-sonnet-4-20250514"],
       "tokens": {"input": 1000, "output": 200, "cacheWrite": 100, "cacheRead": 1000, "total": 2300},
       "costUsd": 0.006675, "requests": 1, "unpricedRequests": 0,
       "byModel": [{"model": "claude-sonnet-4-20250514",
         "tokens": {"input": 1000, "output": 200, "cacheWrite": 100, "cacheRead": 1000, "total": 2300},
         "costUsd": 0.006675, "requests": 1, "unpricedRequests": 0}]},
      {"period": "2026-03-10", "models": ["claude-sonnet-4-20250514", "gpt-4o"],
       "tokens": {"input": 5000, "output": 1800, "cacheWrite": 0, "cacheRead": 500, "total": 7300},
       "costUsd": 0.03315, "requests": 3, "unpricedRequests": 0,
       "byModel": [
         {"model": "gpt-4o",
          "tokens": {"input": 3000, "output": 1500, "cacheWrite": 0, "cacheRead": 0, "total": 4500},
          "costUsd": 0.0225, "requests": 2, "unpricedRequests": 0},
         {"model": "claude-sonnet-4-20250514",
          "tokens": {"input": 2000, "output": 300, "cacheWrite": 0, "cacheRead": 500, "total": 2800},
          "costUsd": 0.01065, "requests": 1, "unpricedRequests": 0}]}],
    "totals": {"tokens": {"input": 6000, "output": 2000, "cacheWrite": 100, "cacheRead": 1500,
                          "total": 9600},
               "costUsd": 0.039825, "requests": 4, "unpricedRequests": 0}})"));

  // The blocks are built with the same heading and query, so the start on the 9th applies to them
  // too.
  heading.breakdown = false;
  const Json blocks =
      manager::report::ReportJson::render(build(fixture_.db(), ReportKind::Blocks, query), heading);
  const Json& active = blocks["rows"].back();
  EXPECT_EQ(active["start"], "2026-03-10T14:00:00.000Z");
  EXPECT_EQ(active["end"], "2026-03-10T19:00:00.000Z");
  EXPECT_EQ(active["active"], true);
  EXPECT_EQ(active["firstActivityAt"], "2026-03-10T14:05:00.000Z");
  EXPECT_EQ(active["lastActivityAt"], "2026-03-10T15:05:00.000Z");
  EXPECT_EQ(active["burnRate"],
            Json::parse(R"({"tokensPerMinute": 75.0, "costUsdPerHour": 0.0225})"));
  EXPECT_EQ(active["projection"],
            Json::parse(R"({"remainingMinutes": 230, "totalTokens": 21750, "costUsd": 0.10875})"));
  // A block that is not active has no burnRate key at all, rather than a null one.
  EXPECT_FALSE(blocks["rows"][0].contains("burnRate"));
}

TEST_F(ReportTest, TableWideCompactAndColoured) {
  const ZoneGuard zone("UTC0");
  ReportQuery query = fixtureQuery();
  // From the 8th, three days remain: 220 + 2,300 + 7,300 = 9,820 tokens.
  query.fromMs = ReportFixture::at("2026-03-08T00:00:00Z");
  const Report report = build(fixture_.db(), ReportKind::Daily, query);
  using Table = manager::report::ReportTable;
  const auto style = [](int width, bool colour = false, bool breakdown = false) {
    Table::Style s;
    s.width = width;
    s.colour = colour;
    s.breakdown = breakdown;
    return s;
  };
  // Width 0 draws every column in full. The 8th's cost of 0.0007 shows as $0.00 because money is
  // rounded to cents.
  EXPECT_EQ(Table::render(report, style(0)),
            "Date        Models                            Input  Output  Cache write  Cache read"
            "  Total   Cost\n"
            "--------------------------------------------------------------------------------------"
            "------------\n"
            "2026-03-08  gpt-4o                              200      20            0           0"
            "    220  $0.00\n"
            "2026-03-09  claude-sonnet-4-20250514          1,000     200          100       1,000"
            "  2,300  $0.01\n"
            "2026-03-10  claude-sonnet-4-20250514, gpt-4o  5,000   1,800            0         500"
            "  7,300  $0.03\n"
            "--------------------------------------------------------------------------------------"
            "------------\n"
            "Total                                         6,200   2,020          100       1,500"
            "  9,820  $0.04\n");
  // Narrower than the full table: the model list shortened, then the cache
  // columns hidden, and a line saying so (wrapped to the width).
  EXPECT_EQ(Table::render(report, style(60)),
            "Date        Models               Input  Output  Total   Cost\n"
            "------------------------------------------------------------\n"
            "2026-03-08  gpt-4o                 200      20    220  $0.00\n"
            "2026-03-09  claude-sonnet-4-...  1,000     200  2,300  $0.01\n"
            "2026-03-10  claude-sonnet-4-...  5,000   1,800  7,300  $0.03\n"
            "------------------------------------------------------------\n"
            "Total                            6,200   2,020  9,820  $0.04\n"
            "Hidden to fit 60 columns: Cache write, Cache read (widen the\n"
            "terminal or use --json)\n");
  // At 80 only the model list is shortened; nothing is hidden.
  const std::string eighty = Table::render(report, style(80));
  EXPECT_NE(
      eighty.find("\n2026-03-10  claude-sonn...  5,000   1,800            0         500  7,300"
                  "  $0.03\n"),
      std::string::npos)
      << eighty;
  EXPECT_EQ(eighty.find("Hidden"), std::string::npos) << eighty;
  const std::string coloured = Table::render(report, style(60, true));
  // Colour opens the header with bold cyan and the total row with bold yellow. rfind at position 0
  // checks for a prefix.
  EXPECT_EQ(coloured.rfind("\x1b[1;36mDate", 0), 0u) << coloured;
  EXPECT_NE(coloured.find("\x1b[1;33mTotal                            6,200"), std::string::npos)
      << coloured;
  // Without colour, not one escape byte is written.
  EXPECT_EQ(Table::render(report, style(60)).find('\x1b'), std::string::npos);
  // Breakdown adds one indented line per model under its day. The parts 0.01065 and 0.0225 show as
  // $0.01 and $0.02, and the day's 0.03315 shows as $0.03.
  const std::string split = Table::render(report, style(60, false, true));
  EXPECT_NE(split.find("\n2026-03-10  claude-sonnet-4-...  5,000   1,800  7,300  $0.03\n"
                       "            - claude-sonnet-...  2,000     300  2,800  $0.01\n"
                       "            - gpt-4o             3,000   1,500  4,500  $0.02\n"),
            std::string::npos)
      << split;
  // Narrower still: the models go too, and their names under the key.
  const std::string narrow = Table::render(report, style(44, false, true));
  // At 44 columns each model line moves to the start of the row, and its name is cut to fit the
  // key column.
  EXPECT_NE(narrow.find("\n2026-03-10       5,000   1,800  7,300  $0.03\n"
                        "- claude-son...  2,000     300  2,800  $0.01\n"
                        "- gpt-4o         3,000   1,500  4,500  $0.02\n"),
            std::string::npos)
      << narrow;
  EXPECT_NE(narrow.find("Hidden to fit 44 columns: Cache write, Cache\nread, Models (widen"),
            std::string::npos)
      << narrow;
}

TEST(ReportTableTest, NumbersAndMoney) {
  using Table = manager::report::ReportTable;
  const std::vector<std::pair<std::int64_t, const char*>> numbers = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"}};
  for (const auto& [number, text] : numbers) {
    // Digits are grouped in threes with commas, and the minus sign comes before the first group.
    EXPECT_EQ(Table::grouped(number), text);
  }
  const std::vector<std::pair<double, const char*>> money = {{0.0, "$0.00"},
                                                             {0.004, "$0.00"},
                                                             {0.005, "$0.01"},
                                                             {1234.567, "$1,234.57"},
                                                             {-2.5, "-$2.50"}};
  for (const auto& [usd, text] : money) {
    // Money is rounded to cents, and a negative amount puts its minus sign ahead of the dollar
    // sign.
    EXPECT_EQ(Table::dollars(usd), text);
  }
  // Display columns: the emoji takes two.
  EXPECT_EQ(Table::length("Größe 🛒"), 8u);
}

// What the logs wrote cannot move the cursor or recolour the terminal.
TEST(ReportTableTest, TitlesAndModelsAreShownAsPlainText) {
  Report report;
  report.kind = ReportKind::Session;
  manager::report::ReportRow row;
  row.key = "claude:1";
  // The title carries a newline and an escape sequence, and the model name an escape code, as a
  // log line might.
  row.session = manager::report::SessionInfo{"Two\nlines \x1b[2J", "CLAUDE_CODE", "", 0, 0};
  row.sums.input = 5;
  row.byModel["evil\x1b[31m"] = row.sums;
  report.rows.push_back(row);
  report.totals = row.sums;
  manager::report::ReportTable::Style style;
  style.breakdown = true;
  const std::string table = manager::report::ReportTable::render(report, style);
  // Each newline and ESC byte becomes a space. The title reads "Two lines  [2J", with two spaces
  // where the ESC followed a space.
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_NE(table.find("Two lines  [2J"), std::string::npos) << table;
  EXPECT_NE(table.find("evil [31m"), std::string::npos) << table;
  // Header, rule, the row, its model, rule, total.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6) << table;
}

// On a seeded store, per zone, filter and range: the figures read from the
// aggregates equal those summed from the events, the daily ones equal the
// cost report's days, and all time equals the dashboard's spend and tokens.
TEST(ReportStoreTest, AggregatesEqualTheEventsTheCostReportAndTheDashboard) {
  const manager_test::TempDir dir;
  manager::store::Database db(manager_test::storeLocation(dir.path() + "/seeded.db"));
  const std::int64_t until = ReportFixture::at("2026-03-10T15:10:00Z");
  // 150 tasks over 12 days, ending at the fixture's clock, with the fixed seed 7.
  manager::seed::DemoSeeder({.tasks = 150, .days = 12, .seed = 7, .untilMs = until}).run(db);
  std::string agent;
  db.read([&](manager::sql::Connection& c) {
    // The smallest agent id among the seeded tasks serves as the agent filter.
    agent = c.execAndGet("SELECT MIN(agent_id) FROM tasks").getString();
  });
  struct Filter {
    const char* name;
    std::optional<std::string> tool, agent, model;
  };
  const std::vector<Filter> filters = {{"none", {}, {}, {}},
                                       {"tool", "CLAUDE_CODE", {}, {}},
                                       {"agent", {}, agent, {}},
                                       {"model", {}, {}, "gpt-4o"}};
  const std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> ranges = {
      {std::nullopt, std::nullopt},
      {ReportFixture::at("2026-03-04T05:30:00Z"), ReportFixture::at("2026-03-08T18:44:59.999Z")}};
  for (const char* zoneName : {"UTC0", "Asia/Kolkata", "Asia/Kathmandu", "America/New_York"}) {
    const ZoneGuard zone(zoneName);
    for (const Filter& filter : filters) {
      for (const auto& [from, to] : ranges) {
        ReportQuery query;
        query.nowMs = until;
        query.fromMs = from;
        query.toMs = to;
        query.sourceTool = filter.tool;
        query.agentId = filter.agent;
        query.model = filter.model;
        const std::string where =
            std::string(zoneName) + " " + filter.name + (from ? " range" : " all");
        for (const ReportKind kind :
             {ReportKind::Daily, ReportKind::Weekly, ReportKind::Monthly, ReportKind::Blocks}) {
          // Every kind except sessions is compared across the two sources, for each zone, filter
          // and range.
          expectSameReport(build(db, kind, query),
                           build(db, kind, query, UsageReader::Source::Events),
                           where + " " + manager::report::ReportJson::kindName(kind));
        }
        const Report daily = build(db, ReportKind::Daily, query);
        ASSERT_FALSE(daily.rows.empty()) << where;
        manager::dashboard::DashboardQuery dq;
        dq.fromMs = from;
        // The cost report has no end field. nowMs carries the range's end, or the seeding end when
        // the range has none.
        dq.nowMs = to.value_or(until);
        dq.sourceTool = filter.tool;
        dq.agentId = filter.agent;
        dq.model = filter.model;
        const Json cost = manager::dashboard::CostReport(db).compute(dq);
        ASSERT_EQ(cost["byDay"].size(), daily.rows.size()) << where;
        for (std::size_t i = 0; i < daily.rows.size(); ++i) {
          const auto& row = daily.rows[i];
          const Json& day = cost["byDay"][i];
          EXPECT_EQ(day["day"], row.key) << where;
          // The cost report counts cache writes and reads as input, so its input equals the
          // report's three input-side sums added together. Days are matched by position.
          EXPECT_EQ(day["inputTokens"], row.sums.input + row.sums.cacheWrite + row.sums.cacheRead)
              << where << " " << row.key;
          EXPECT_EQ(day["outputTokens"], row.sums.output) << where << " " << row.key;
          EXPECT_EQ(day["requests"], row.sums.requests) << where << " " << row.key;
          EXPECT_NEAR(day["costUsd"].get<double>(), row.sums.costUsd, 1e-6) << where;
        }
        // The dashboard's estimate is compared only when there is no start, which is when the
        // daily totals cover all time.
        if (!from) {
          const Json dashboard = manager::dashboard::DashboardService(db).compute(dq);
          EXPECT_NEAR(dashboard["estimatedCostUsd"].get<double>(), daily.totals.costUsd, 1e-6)
              << where;
        }
      }
    }
  }
}

} // namespace
