// The aggregates the questions read: equal to a recomputation from the events
// whatever wrote them, and giving the dashboard the events themselves give.

#include "collector_harness.h"
#include "manager/dashboard/dashboard_service.h"
#include "manager/dashboard/range_pieces.h"
#include "manager/pricing/price_file.h"
#include "manager/pricing/pricer.h"
#include "manager/seed/demo_seeder.h"
#include "manager/sql/connection.h"
#include "manager/sql/sqlite_connection.h"
#include "manager/store/cost_function.h"
#include "manager/store/cost_repricer.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/store/schema.h"
#include "manager/store/store_writer.h"
#include "manager/util/timestamps.h"
#include "test_env.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

using Json = nlohmann::ordered_json;
using manager::dashboard::DashboardQuery;
using manager::dashboard::DashboardService;
using manager::dashboard::PeriodLoader;
using manager::dashboard::RangePieces;
using manager::store::Database;
using manager::store::RollupMaintainer;

// Millisecond units used to place times on minute, hour and day edges.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Runs RollupMaintainer::differences inside a read and returns its lines. An empty list means the
// aggregates match a recomputation from the events.
std::vector<std::string> differences(Database& db) {
  std::vector<std::string> found;
  db.read([&](manager::sql::Connection& c) { found = RollupMaintainer::differences(c); });
  return found;
}

// Joins at most the first ten lines, each ending in a newline, so a failure prints a bounded
// message and no differences compare equal to "".
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < 10; ++i) {
    text += lines[i] + "\n";
  }
  return text;
}

// Numbers may differ in their last bits (costs are summed in another order).
void expectSameJson(const Json& actual, const Json& expected, const std::string& path) {
  // When either side is a float, both are compared as doubles within 1.5e-6 plus a billionth of
  // the expected value. Integers, strings and booleans fall through to exact checks.
  if (expected.is_number_float() || actual.is_number_float()) {
    ASSERT_TRUE(actual.is_number()) << path;
    const double a = actual.get<double>();
    const double e = expected.get<double>();
    // Costs are rounded to a millionth of a dollar, which a different sum may cross.
    EXPECT_LE(std::fabs(a - e), 1.5e-6 + 1e-9 * std::fabs(e)) << path;
    return;
  }
  // Objects are matched key by key, so member order does not matter, while arrays must match in
  // length and order. path names the spot in failure messages, for example ".byRepo[0]".
  ASSERT_EQ(actual.type(), expected.type()) << path << ": " << actual << " vs " << expected;
  if (expected.is_object()) {
    ASSERT_EQ(actual.size(), expected.size()) << path;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      ASSERT_TRUE(actual.contains(it.key())) << path << "." << it.key();
      expectSameJson(actual[it.key()], it.value(), path + "." + it.key());
    }
  } else if (expected.is_array()) {
    ASSERT_EQ(actual.size(), expected.size()) << path << ": " << actual << " vs " << expected;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      expectSameJson(actual[i], expected[i], path + "[" + std::to_string(i) + "]");
    }
  } else {
    EXPECT_EQ(actual, expected) << path;
  }
}

// Shorthand for an EventRecord at ms. The type is passed for both of its first two fields, the
// payload defaults to an empty object, and retry defaults to false.
manager::store::EventRecord event(const char* type, std::int64_t ms, Json payload = Json::object(),
                                  bool retry = false) {
  return {type, type, ms, retry, std::move(payload)};
}

// Each case lists the aggregate spans and raw event windows that RangePieces::of must split [from,
// to] into. Raw windows end one past to, so to is inclusive. Aggregated hour, day and block spans
// cover the whole units between the raw ends.
TEST(RangePiecesTest, ReadsWholeBlocksDaysAndHoursFromAggregatesAndTheEndsFromEvents) {
  using Span = RangePieces::Span;
  using Window = RangePieces::Window;
  // 20 000 whole days since the epoch, so d falls on a midnight.
  const std::int64_t d = 20'000 * kDay; // a midnight, UTC
  const std::int64_t kBlock = RangePieces::kBlockMs;
  // 700 whole blocks from zero, so b sits on a block boundary.
  const std::int64_t b = 700 * kBlock; // the start of a block
  struct Case {
    const char* name;
    std::int64_t from, to;
    bool hours;
    std::vector<Span> aggregated;
    std::vector<Window> raw;
  };
  // In "24 hours from a quarter past", the 45 minutes before d + 1h and the quarter hour after d +
  // kDay come from events, and the 23 whole hours between come from hourly aggregates. In "seven
  // days without hours", the partial first day and the two hours after d are both read as events.
  const std::vector<Case> cases{
      {"minutes inside one hour",
       d + 10 * kMinute,
       d + 50 * kMinute,
       true,
       {},
       {{d + 10 * kMinute, d + 50 * kMinute + 1}}},
      {"whole hours of one day",
       d + kHour,
       d + 5 * kHour - 1,
       true,
       {{kHour, Window{d + kHour, d + 5 * kHour}}},
       {}},
      {"24 hours from a quarter past",
       d + 15 * kMinute,
       d + kDay + 15 * kMinute,
       true,
       {{kHour, Window{d + kHour, d + kDay}}, {kHour, Window{d + kDay, d + kDay}}},
       {{d + 15 * kMinute, d + kHour}, {d + kDay, d + kDay + 15 * kMinute + 1}}},
      {"seven days with hours",
       d - 7 * kDay + 30 * kMinute,
       d + 2 * kHour + 30 * kMinute,
       true,
       {{kHour, Window{d - 7 * kDay + kHour, d - 6 * kDay}},
        {kDay, Window{d - 6 * kDay, d}},
        {kHour, Window{d, d + 2 * kHour}}},
       {{d - 7 * kDay + 30 * kMinute, d - 7 * kDay + kHour},
        {d + 2 * kHour, d + 2 * kHour + 30 * kMinute + 1}}},
      {"seven days without hours",
       d - 7 * kDay + 30 * kMinute,
       d + 2 * kHour,
       false,
       {{kDay, Window{d - 6 * kDay, d}}},
       {{d - 7 * kDay + 30 * kMinute, d - 6 * kDay}, {d, d + 2 * kHour + 1}}},
      {"exactly whole days", d - 2 * kDay, d - 1, false, {{kDay, Window{d - 2 * kDay, d}}}, {}},
      {"a hundred days around whole blocks",
       b - 40 * kDay - 5 * kMinute,
       b + 60 * kDay,
       true,
       {{kHour, Window{b - 40 * kDay, b - 40 * kDay}},
        {kDay, Window{b - 40 * kDay, b - kBlock}},
        {kBlock, Window{b - kBlock, b + kBlock}},
        {kDay, Window{b + kBlock, b + 60 * kDay}},
        {kHour, Window{b + 60 * kDay, b + 60 * kDay}}},
       {{b - 40 * kDay - 5 * kMinute, b - 40 * kDay}, {b + 60 * kDay, b + 60 * kDay + 1}}},
      {"an empty range", d, d - 5, true, {}, {}},
  };
  for (const Case& c : cases) {
    RangePieces pieces = RangePieces::of(c.from, c.to, c.hours);
    // An empty hour window on either side is harmless but not asked for.
    std::erase_if(pieces.aggregated,
                  [](const Span& s) { return s.buckets && s.buckets->from >= s.buckets->to; });
    std::vector<Span> expected = c.aggregated;
    std::erase_if(expected,
                  [](const Span& s) { return s.buckets && s.buckets->from >= s.buckets->to; });
    const auto byTime = [](const Span& a, const Span& b) {
      return std::pair(a.buckets->from, a.spanMs) < std::pair(b.buckets->from, b.spanMs);
    };
    std::sort(pieces.aggregated.begin(), pieces.aggregated.end(), byTime);
    std::sort(expected.begin(), expected.end(), byTime);
    // Both lists have empty hour windows dropped and are sorted by start and span size, so the
    // pieces are compared but the order in which they were produced is not.
    EXPECT_EQ(pieces.aggregated, expected) << c.name;
    EXPECT_EQ(pieces.raw, c.raw) << c.name;
    EXPECT_FALSE(pieces.allTime) << c.name;
  }
  // With no bounds, the whole store is one block-sized span with no window, and nothing is read
  // raw.
  const RangePieces all = RangePieces::of(std::nullopt, std::nullopt, true);
  EXPECT_TRUE(all.allTime);
  EXPECT_EQ(all.aggregated, (std::vector<Span>{{RangePieces::kBlockMs, std::nullopt}}));
  EXPECT_TRUE(all.raw.empty());
}

// Each way of writing is followed by a differences check: the demo seeder, StoreWriter rewriting
// one task, and the collector harness on three fixtures.
TEST(StoreAggregatesTest, EveryWriterKeepsThemEqualToTheEvents) {
  const manager_test::TempDir dir;
  const std::int64_t now = manager::util::Timestamps::nowMs();
  {
    Database db(manager_test::storeLocation(dir.path() + "/store.db"));
    // The seeder: thousands of events in batches of tasks.
    manager::seed::SeedOptions options;
    options.tasks = 400;
    options.days = 10;
    options.untilMs = now;
    manager::seed::DemoSeeder(options).run(db);
    EXPECT_EQ(joined(differences(db)), "");

    // A task written again, smaller, by another agent, with another model
    // and status: everything it added before is taken back.
    manager::store::TaskRecord task;
    task.id = "T:rewritten";
    task.sourceTool = "CURSOR";
    task.agentId = "agent-ada-mbp";
    task.status = "ACTIVE";
    task.startedMs = now - 3 * kDay;
    task.repoName = "api";
    manager::store::StoreWriter writer(db);
    // First version: three events, two of them retries, with an agent, a repo and one model.
    writer.putTask(task,
                   {event("TOKEN_USAGE", now - 3 * kDay,
                          Json{{"model", "gpt-4o"}, {"inputTokens", 500}, {"outputTokens", 9}}),
                    event("TEST_FAIL", now - 3 * kDay + kMinute, Json::object(), true),
                    event("EDIT", now - 2 * kDay, Json::object(), true)});
    EXPECT_EQ(joined(differences(db)), "");
    // The second version changes agent, status and end time, drops the repo, and keeps one event
    // on another model. Everything the first version added must be taken back. Writing the task a
    // third time with no events must leave it with none.
    task.agentId = "agent-ci-runner";
    task.status = "COMPLETED";
    task.endedMs = now - 2 * kDay + kHour;
    task.repoName.reset();
    writer.putTask(task, {event("TOKEN_USAGE", now - 3 * kDay,
                                Json{{"model", "claude-sonnet-4-5"}, {"inputTokens", 7}})});
    EXPECT_EQ(joined(differences(db)), "");
    writer.putTask(task, {});
    EXPECT_EQ(joined(differences(db)), "");

    // The check itself notices a row that drifted, a total and a missing model.
    const std::string quarters = manager_test::onPostgres()
                                     ? "decode('000100000000000000000000000000000000000000', 'hex')"
                                     : "X'000100000000000000000000000000000000000000'";
    // The quarters literal is engine-specific: a decoded hex string on PostgreSQL, an X'' blob on
    // SQLite. Each drift runs between BEGIN and ROLLBACK on the write connection, so the store is
    // left unchanged and each drift is tested alone. differences must report every one of them.
    for (const std::string& drift : std::vector<std::string>{
             "UPDATE activity_days SET quarters = " + quarters +
                 " WHERE day_ms = (SELECT MAX(day_ms) FROM activity_days)",
             "UPDATE event_rollup SET events = events + 1 WHERE bucket_ms = "
             "(SELECT MIN(bucket_ms) FROM event_rollup)",
             "UPDATE tasks SET retry_count = retry_count + 1 WHERE id = 'T:rewritten'",
             std::string("DELETE FROM task_models WHERE task_id = "
                         "(SELECT MIN(task_id) FROM task_models)")}) {
      db.write([&](manager::sql::Connection& c) {
        c.exec("BEGIN");
        c.exec(drift);
        EXPECT_FALSE(RollupMaintainer::differences(c).empty()) << drift;
        c.exec("ROLLBACK");
      });
    }
  }

  // The collectors: new, merged and repeated lines, forks, then the statuses
  // that change when the sessions fall idle.
  for (const char* fixture : {"claude", "claude-fork", "claude-pricing"}) {
    // Each fixture is polled once. Statuses are then evaluated thirty days later, when the
    // sessions are idle and their statuses change. Both steps must leave the aggregates matching.
    manager_test::CollectorHarness harness("CLAUDE_CODE", fixture);
    harness.service().pollOnce();
    EXPECT_EQ(joined(differences(harness.db())), "") << fixture;
    // A non-zero event_rollup count shows the fixture really wrote aggregates, so the empty
    // difference list is not trivially empty.
    EXPECT_GT(harness.scalar("SELECT COUNT(*) FROM event_rollup"), 0) << fixture;
    harness.service().evaluateStatuses(now + 30 * kDay);
    EXPECT_EQ(joined(differences(harness.db())), "") << fixture;
  }
}

// The rocket-1 event is written with no price file, so its stored cost is 0. Reopening with a
// price file that matches names starting with "rocket" at 3 per million input tokens changes
// nothing the dashboard reads until CostRepricer runs. After that, 1 000 000 input tokens cost 1
// 000 000 / 1 000 000 × 3 = 3.0, and the aggregates must still match.
TEST(StoreAggregatesTest, RepricingMovesTheCostsTheDashboardReads) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/store.db";
  const std::int64_t now = manager::util::Timestamps::nowMs();
  manager::store::TaskRecord task;
  task.id = "T:1";
  task.sourceTool = "CLAUDE_CODE";
  task.status = "COMPLETED";
  task.startedMs = now - kDay;
  {
    Database db(path);
    manager::store::StoreWriter(db).putTask(
        task, {event("TOKEN_USAGE", now - kDay,
                     Json{{"model", "rocket-1"}, {"inputTokens", 1'000'000}})});
  }
  // Written after the first Database has closed, and before the second opens with PriceFile::load
  // of the same directory.
  std::ofstream(dir.path() + "/prices.json") << R"([{"id": "acme", "models": [
    {"id": "rocket", "match": {"starts_with": "rocket"}, "prices": {"input_mtok": 3}}]}])";
  Database db(path, manager::pricing::PriceFile::load(dir.path()));
  DashboardQuery query;
  query.nowMs = now;
  EXPECT_EQ(DashboardService(db).compute(query)["estimatedCostUsd"], 0.0);
  // run is handed a flag that is false, yet the test still expects it to report 1 and move the
  // cost.
  const std::atomic<bool> keepGoing{false};
  EXPECT_EQ(manager::store::CostRepricer(db).run(keepGoing), 1);
  EXPECT_EQ(joined(differences(db)), "");
  EXPECT_EQ(DashboardService(db).compute(query)["estimatedCostUsd"], 3.0);
}

// Builds a schema-version-4 store by hand on a bare SQLite connection, with one task and three
// events but no aggregate rows. Opening it through Database must then compute the aggregates from
// those events.
TEST(StoreAggregatesTest, UpgradingAStoreComputesThemFromItsEvents) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/store.db";
  {
    manager::sql::SqliteConnection raw(
        std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
    const auto pricer = manager::pricing::Pricer::builtIn();
    // The cost function is installed on the raw connection before migrate runs.
    manager::store::CostFunction::install(raw, *pricer);
    manager::store::Schema::migrate(raw, 4);
    raw.exec("INSERT INTO tasks (id, source_tool, agent_id, status, started_ms, ended_ms, "
             "repo_name) VALUES ('t1', 'CLAUDE_CODE', 'a1', 'COMPLETED', 3600000, 7200000, 'api')");
    // Two events carry is_retry_signal = 1, which gives totalRetries 2 for the task and its repo.
    // The stored cost of 0.5 is read back as written.
    raw.exec("INSERT INTO events (task_id, event_type, occurred_ms, is_retry_signal, model, "
             "input_tokens, output_tokens, cost_usd) VALUES "
             "('t1', 'TOKEN_USAGE', 3600000, 0, 'claude-opus-4-5', 100, 10, 0.5),"
             "('t1', 'TEST_FAIL', 3700000, 1, NULL, 0, 0, 0),"
             "('t1', 'EDIT', 3800000, 1, NULL, 0, 0, 0)");
  }
  Database db(path);
  EXPECT_EQ(joined(differences(db)), "");
  DashboardQuery query;
  // Ten days after the epoch, long after the task's window from one hour to two.
  query.nowMs = 10 * kDay;
  const Json d = DashboardService(db).compute(query);
  EXPECT_EQ(d["taskCount"], 1);
  EXPECT_EQ(d["totalRetries"], 2);
  EXPECT_EQ(d["inputTokens"], 100);
  EXPECT_EQ(d["estimatedCostUsd"], 0.5);
  EXPECT_EQ(d["byRepo"][0]["retryCount"], 2);
}

// A PeriodLoader::Cache shared across calls must not serve sums from before a write. now is 13:00
// on a whole day. For all time and for the last seven days, asking twice gives the same JSON. A
// task started three days ago, inside both ranges, must then raise taskCount by 1 and inputTokens
// by 10 on the next ask.
TEST(StoreAggregatesTest, KeptSumsGiveWayToTheNextWrite) {
  const manager_test::TempDir dir;
  Database db(manager_test::storeLocation(dir.path() + "/store.db"));
  const std::int64_t now = 20'500 * kDay + 13 * kHour;
  PeriodLoader::Cache cache;
  manager::store::AgentRecord agent;
  agent.id = "agent-1";
  agent.name = "Ada";
  agent.lastHeartbeatMs = now;
  manager::store::StoreWriter(db).upsertAgent(agent);
  const auto put = [&](const char* id, std::int64_t startedMs) {
    manager::store::TaskRecord task;
    task.id = id;
    task.agentId = "agent-1";
    task.sourceTool = "CLAUDE_CODE";
    task.status = "COMPLETED";
    task.startedMs = startedMs;
    task.endedMs = startedMs + kMinute;
    manager::store::StoreWriter(db).putTask(
        task, {event("TOKEN_USAGE", startedMs, Json{{"model", "gpt-4o"}, {"inputTokens", 10}})});
  };
  for (const std::optional<std::int64_t> ago :
       {std::optional<std::int64_t>{}, std::optional<std::int64_t>{7 * kDay}}) {
    DashboardQuery query;
    query.nowMs = now;
    query.fromMs = ago ? std::optional(now - *ago) : std::nullopt;
    const auto ask = [&] {
      return DashboardService(db, PeriodLoader::Source::Aggregates, &cache).compute(query);
    };
    const Json before = ask();
    EXPECT_EQ(ask(), before); // the kept sums give the same answer
    // A different task id per range, so the second round adds a task instead of rewriting the
    // first.
    put(ago ? "T:week" : "T:all", now - 3 * kDay);
    const Json after = ask();
    EXPECT_EQ(after["taskCount"], before["taskCount"].get<int>() + 1);
    EXPECT_EQ(after["inputTokens"], before["inputTokens"].get<int>() + 10);
    ASSERT_EQ(after["agentHealth"].size(), 1u);
    // With exactly one agent, agentHealth has one row after the write. Its totalSessions is 1 when
    // the range had no row before, and otherwise one more than before.
    EXPECT_EQ(after["agentHealth"][0]["totalSessions"],
              before["agentHealth"].empty()
                  ? 1
                  : before["agentHealth"][0]["totalSessions"].get<int>() + 1);
  }
}

// The dashboard read from the aggregates equals the one read from the tasks
// and events alone, for ranges that start and end anywhere and every filter.
TEST(StoreAggregatesTest, TheDashboardEqualsTheOneReadFromTheEvents) {
  const manager_test::TempDir dir;
  Database db(manager_test::storeLocation(dir.path() + "/store.db"));
  // 13 seconds past a whole minute, so every range edge falls inside a minute and both raw ends
  // are exercised.
  const std::int64_t now = 20'500 * kDay + 13 * kHour + 7 * kMinute + 13'000;
  manager::seed::SeedOptions options;
  options.tasks = 1500;
  options.days = 100; // more than a 32-day block either side of one
  options.untilMs = now;
  manager::seed::DemoSeeder(options).run(db);

  struct Range {
    const char* name;
    std::optional<std::int64_t> ago;
  };
  // The ranges run from 90 minutes, within hours alone, up to 80 days, which crosses block edges.
  // 29.5 days shifts the start by half a day relative to the 30-day range.
  const std::vector<Range> ranges{{"all time", std::nullopt}, {"90 minutes", 90 * kMinute},
                                  {"24 hours", kDay},         {"7 days", 7 * kDay},
                                  {"30 days", 30 * kDay},     {"29.5 days", 29 * kDay + 12 * kHour},
                                  {"80 days", 80 * kDay}};
  struct Filter {
    std::optional<std::string> tool, agent, model;
  };
  // Filters by tool, by agent, by model, and by all three together.
  const std::vector<Filter> filters{{},
                                    {"CLAUDE_CODE", std::nullopt, std::nullopt},
                                    {std::nullopt, "agent-bruno-ws", std::nullopt},
                                    {std::nullopt, std::nullopt, "claude-sonnet-4-20250514"},
                                    {"CURSOR", "agent-ada-mbp", "gpt-4.1"}};
  for (const Range& range : ranges) {
    for (const Filter& filter : filters) {
      DashboardQuery query;
      query.nowMs = now;
      if (range.ago) {
        query.fromMs = now - *range.ago;
      }
      query.sourceTool = filter.tool;
      query.agentId = filter.agent;
      query.model = filter.model;
      const Json fromAggregates = DashboardService(db).compute(query);
      // The same query read from tasks and events alone is the reference. A non-empty
      // availableTools shows the seeded data is present.
      const Json fromEvents = DashboardService(db, PeriodLoader::Source::Events).compute(query);
      ASSERT_GT(fromEvents["availableTools"].size(), 0u);
      // The path names the range and each filter, with "-" for an unset filter.
      expectSameJson(fromAggregates, fromEvents,
                     std::string(range.name) + " " + filter.tool.value_or("-") + " " +
                         filter.agent.value_or("-") + " " + filter.model.value_or("-"));
    }
  }
}

} // namespace
