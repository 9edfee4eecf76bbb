// Retry hotspots straight from the store: every counted event named as its
// payload names it (also payloads without the member, empty, not an object or
// not JSON at all), the question answered from the store's index of such
// events rather than from the payloads, and stores written before that index
// existed answered the same once upgraded.

#include "manager/dashboard/event_range.h"
#include "manager/dashboard/retry_hotspots.h"
#include "manager/pricing/pricer.h"
#include "manager/sql/connection.h"
#include "manager/sql/postgres_connection.h"
#include "manager/sql/sqlite_connection.h"
#include "manager/sql/statement.h"
#include "manager/store/cost_function.h"
#include "manager/store/database.h"
#include "manager/store/postgres_schema.h"
#include "manager/store/schema.h"
#include "manager/store/store_writer.h"
#include "postgres_server.h"
#include "test_env.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using manager::dashboard::DashboardQuery;
using manager::dashboard::EventRange;
using manager::dashboard::RetryHotspots;
using manager::store::EventRecord;
using manager::store::TaskRecord;

// A fixed clock for every query keeps the ranges the same on each run; the fixture places its
// three tasks 3 hours, 2 days and 40 days before it.
constexpr std::int64_t kNow = 1'780'000'000'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;

// Every task is COMPLETED and ends an hour after it starts; only its id, tool and start vary.
TaskRecord task(const std::string& id, const std::string& tool, std::int64_t startedMs) {
  TaskRecord t;
  t.id = id;
  t.sourceTool = tool;
  t.status = "COMPLETED";
  t.startedMs = startedMs;
  t.endedMs = startedMs + kHour;
  return t;
}

// The type string fills both of the record's first two fields, and the payload is moved in as
// given, so cases can pass arrays and odd member types.
EventRecord event(const char* type, std::int64_t at, bool retry, Json payload) {
  return EventRecord{type, type, at, retry, std::move(payload)};
}

// Leaves the start of the range unset, so the 40-day-old task counts too.
DashboardQuery allTime() {
  DashboardQuery query;
  query.nowMs = kNow;
  return query;
}

// From seven days back, tasks a (3 hours old) and b (2 days old) fall inside and task c (40 days
// old) does not, which is why old.rs leaves the last-week lists.
DashboardQuery lastWeek() {
  DashboardQuery query = allTime();
  query.fromMs = kNow - 7 * kDay;
  return query;
}

class RetryHotspotsTest : public testing::Test {
protected:
  RetryHotspotsTest() {
    manager::store::StoreWriter w(db_);
    const std::int64_t a = kNow - 3 * kHour;
    // Only events with the retry flag set show up in the expected totals: the third EDIT and the
    // TOOL_USAGE event name src/a.ts yet are left out, so this task gives src/a.ts a count of 2.
    // An empty file and a missing member both count as (not recorded), the number 7 as the text
    // "7", and the array payload as an unnamed failing test.
    w.putTask(task("CLAUDE_CODE:a", "CLAUDE_CODE", a),
              {event("EDIT", a + 1, true, Json{{"file", "src/a.ts"}}),
               event("EDIT", a + 2, true, Json{{"file", "src/a.ts"}}),
               event("EDIT", a + 3, false, Json{{"file", "src/a.ts"}}), // a first edit
               event("EDIT", a + 4, true, Json{{"file", ""}}),
               event("EDIT", a + 5, true, Json{{"note", "no file named"}}),
               event("EDIT", a + 6, true, Json{{"file", 7}}),
               event("TEST_FAIL", a + 7, true, Json{{"test", "npm test"}}),
               event("TEST_FAIL", a + 8, true, Json::array({"npm test"})),
               event("DIFF_REJECTED", a + 9, true, Json{{"tool", "Edit"}}),
               event("TOOL_USAGE", a + 10, false, Json{{"file", "src/a.ts"}, {"tool", "Edit"}})});
    const std::int64_t b = kNow - 2 * kDay;
    w.putTask(task("CURSOR:b", "CURSOR", b),
              {event("EDIT", b + 1, true, Json{{"file", "src/a.ts"}}),
               event("TEST_FAIL", b + 2, true, Json{{"test", "npm test"}}),
               event("TEST_FAIL", b + 3, true, Json{{"test", "cargo test"}})});
    const std::int64_t c = kNow - 40 * kDay;
    w.putTask(task("CURSOR:c", "CURSOR", c),
              {event("EDIT", c + 1, true, Json{{"file", "old.rs"}})});
    // A payload that is not JSON at all (as a hand-edited or broken store may hold).
    db_.write([](manager::sql::Connection& db) {
      // This runs after putTask, so it overwrites the stored payload of b's cargo test failure.
      // The expectations then list no cargo test and count that event under (not recorded),
      // together with a's array payload, giving 2.
      db.exec("UPDATE events SET payload = 'not json {' "
              "WHERE task_id = 'CURSOR:b' AND event_type = 'TEST_FAIL' AND occurred_ms = " +
              std::to_string(b + 3));
    });
  }

  // Declared before db_ so the directory exists before the store opens in it and is removed only
  // after the store is destroyed, since members are built in declaration order and torn down in
  // reverse.
  const manager_test::TempDir dir_;
  manager::store::Database db_{manager_test::storeLocation(dir_.path() + "/q.db")};
};

TEST_F(RetryHotspotsTest, NamesEveryCountedEventAsItsPayloadDoes) {
  // The expected lists fit an ordering by count, highest first, then by name, so "7" comes before
  // old.rs at 1 each; within an entry, tasks follow the same pattern by count and then id.
  const Json all = RetryHotspots(db_).compute(allTime(), 50);
  EXPECT_EQ(all["files"], Json::parse(R"json([
    {"file": "src/a.ts", "count": 3, "taskCount": 2,
     "tasks": [{"id": "CLAUDE_CODE:a", "count": 2}, {"id": "CURSOR:b", "count": 1}]},
    {"file": "(not recorded)", "count": 2, "taskCount": 1,
     "tasks": [{"id": "CLAUDE_CODE:a", "count": 2}]
},
    {"file": "7", "count": 1, "taskCount": 1, "tasks": [{"id": "CLAUDE_CODE:a", "count": 1}]},
    {"file": "old.rs", "count": 1, "taskCount": 1, "tasks": [{"id": "CURSOR:c", "count": 1}]}])json"));
  EXPECT_EQ(all["failingTests"], Json::parse(R"json([
    {"test": "(not recorded)", "count": 2, "taskCount": 2,
     "tasks": [{"id": "CLAUDE_CODE:a", "count": 1}, {"id": "CURSOR:b", "count": 1}]
},
    {"test": "npm test", "count": 2, "taskCount": 2,
     "tasks": [{"id": "CLAUDE_CODE:a", "count": 1}, {"id": "CURSOR:b", "count": 1}]}])json"));
  EXPECT_EQ(all["rejectedTools"], Json::parse(R"json([
    {"tool": "Edit", "count": 1, "taskCount": 1, "tasks": [{"id": "CLAUDE_CODE:a", "count": 1}]}])json"));

  // The range and the filters narrow the same events.
  struct Case {
    const char* name;
    DashboardQuery query;
    std::vector<std::string> files;
  };
  DashboardQuery cursor = allTime();
  cursor.sourceTool = "CURSOR";
  DashboardQuery cursorWeek = lastWeek();
  cursorWeek.sourceTool = "CURSOR";
  // For Cursor alone both files count 1, so name order puts old.rs first; with last week added,
  // only task b's src/a.ts remains.
  for (const Case& c : {Case{"last week", lastWeek(), {"src/a.ts", "(not recorded)", "7"}},
                        Case{"Cursor", cursor, {"old.rs", "src/a.ts"}},
                        Case{"Cursor, last week", cursorWeek, {"src/a.ts"}}}) {
    const Json answer = RetryHotspots(db_).compute(c.query, 50);
    std::vector<std::string> files;
    for (const Json& entry : answer["files"]) {
      files.push_back(entry["file"]);
    }
    EXPECT_EQ(files, c.files) << c.name;
  }
  // Task b alone gives two failing tests, (not recorded) and npm test, so a limit of 1 trims that
  // list to one.
  EXPECT_EQ(RetryHotspots(db_).compute(cursor, 1)["failingTests"].size(), 1u);
}

// The store's index holds the counted events with their names: no range or
// filter makes the question read the events table (and so the payloads).
TEST_F(RetryHotspotsTest, TheQuestionIsAnsweredFromTheIndex) {
  if (manager_test::onPostgres()) {
    GTEST_SKIP() << "the planner's choice is SQLite's; PostgreSQL's depends on its statistics";
  }
  DashboardQuery claude = lastWeek();
  claude.sourceTool = "CLAUDE_CODE";
  DashboardQuery agent = allTime();
  agent.agentId = "agent-1";
  // Four shapes of query: no range, a range, a range with a tool, and an agent filter; each must
  // reach the events only through events_by_hotspot.
  for (const DashboardQuery& query : {allTime(), lastWeek(), claude, agent}) {
    db_.read([&](manager::sql::Connection& db) {
      const EventRange range(db, query);
      // The statement under test is planned with the range's parameters bound; in SQLite's EXPLAIN
      // QUERY PLAN output the fourth column, index 3, is each step's text.
      manager::sql::Statement plan(db, "EXPLAIN QUERY PLAN " + RetryHotspots::statement(range));
      range.bind(plan);
      std::string steps;
      while (plan.executeStep()) {
        steps += plan.getColumn(3).getString() + "\n";
      }
      EXPECT_NE(steps.find("SEARCH e USING INDEX events_by_hotspot"), std::string::npos) << steps;
      EXPECT_EQ(steps.find("SCAN e"), std::string::npos) << steps;
    });
  }
}

// A store written before the index existed (a local one and a server one):
// the events it held are named once it is upgraded, and those written
// afterwards as well.
class RetryHotspotsUpgradeTest : public testing::TestWithParam<const char*> {
protected:
  // Events as the earlier manager wrote them (with their partition's month,
  // 0, on the server), and their task.
  static std::string earlierRows(const std::string& month) {
    // The month argument goes inside each tuple and, when non-empty, also adds task_month to the
    // column list. The EDIT at 3000 carries no retry flag, and the DIFF_REJECTED payload is not
    // JSON, so it is expected later as (not recorded).
    return "INSERT INTO tasks (id, source_tool, status, started_ms) "
           "VALUES ('CLAUDE_CODE:a', 'CLAUDE_CODE', 'ACTIVE', 1000);"
           "INSERT INTO events (task_id, event_type, occurred_ms, is_retry_signal, payload" +
           std::string(month.empty() ? "" : ", task_month") + ") VALUES " +
           "('CLAUDE_CODE:a', 'EDIT', 2000, 1, '{\"file\":\"src/a.ts\"}'" + month + "), " +
           "('CLAUDE_CODE:a', 'EDIT', 3000, 0, '{\"file\":\"src/a.ts\"}'" + month + "), " +
           "('CLAUDE_CODE:a', 'TEST_FAIL', 4000, 1, '{\"test\":\"npm test\"}'" + month + "), " +
           "('CLAUDE_CODE:a', 'DIFF_REJECTED', 5000, 1, 'broken'" + month + ")";
  }

  // The last schema versions without the index.
  static constexpr int kLastSqliteVersionWithout = 12;
  static constexpr int kLastPostgresVersionWithout = 6;

  // The location of a store at the schema version before the index.
  static std::string earlierStore(const std::string& engine, const std::string& folder) {
    if (engine == "postgres") {
      const std::string url = manager_test::PostgresServer::shared().freshDatabase();
      manager::sql::PostgresConnection db(url);
      manager::store::PostgresSchema::migrate(db, kLastPostgresVersionWithout);
      // The partition covering time 1000 is created before the rows are inserted.
      db.exec("SELECT quillmark_ensure_partition(quillmark_month_start(1000))");
      db.exec(earlierRows(", 0"));
      return url;
    }
    const std::string path = folder + "/q.db";
    // This connection closes when the function returns, before Database opens the same file.
    manager::sql::SqliteConnection db(
        std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
    manager::store::CostFunction::install(db, *manager::pricing::Pricer::builtIn());
    manager::store::Schema::migrate(db, kLastSqliteVersionWithout);
    db.exec(earlierRows(""));
    return path;
  }
};

TEST_P(RetryHotspotsUpgradeTest, AnUpgradedStoreNamesTheEventsItHeld) {
  const manager_test::TempDir dir;
  // Opening the earlier store through Database is what upgrades it; the task written next goes in
  // through the upgraded schema.
  manager::store::Database upgraded(earlierStore(GetParam(), dir.path()));
  manager::store::StoreWriter(upgraded).putTask(
      task("CURSOR:b", "CURSOR", 6000), {event("EDIT", 7000, true, Json{{"file", "src/a.ts"}})});
  DashboardQuery query;
  // Every event, earlier or new, lies between 2000 and 7000, so a clock at 10000 with no start
  // takes them all.
  query.nowMs = 10'000;
  const Json answer = RetryHotspots(upgraded).compute(query, 10);
  // src/a.ts counts 2: the retry EDIT at 2000 from before the upgrade and the one at 7000 written
  // after it; the EDIT at 3000 is not a retry.
  EXPECT_EQ(answer["files"], Json::parse(R"json([
    {"file": "src/a.ts", "count": 2, "taskCount": 2,
     "tasks": [{"id": "CLAUDE_CODE:a", "count": 1}, {"id": "CURSOR:b", "count": 1}]}])json"));
  EXPECT_EQ(answer["failingTests"], Json::parse(R"json([
    {"test": "npm test", "count": 1, "taskCount": 1, "tasks": [{"id": "CLAUDE_CODE:a", "count": 1}]}])json"));
  EXPECT_EQ(answer["rejectedTools"], Json::parse(R"json([
    {"tool": "(not recorded)", "count": 1, "taskCount": 1,
     "tasks": [{"id": "CLAUDE_CODE:a", "count": 1}]
}])json"));
}

// Each upgrade test runs once on a SQLite file and once on a fresh PostgreSQL database.
INSTANTIATE_TEST_SUITE_P(Engines, RetryHotspotsUpgradeTest, testing::Values("sqlite", "postgres"));

} // namespace
