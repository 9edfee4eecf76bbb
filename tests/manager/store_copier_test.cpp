// A local history copied into a PostgreSQL store: every figure comes across,
// a copy run again adds nothing, an interrupted one goes on where it
// stopped, and a manager on the target reads no file again.
#include "collector_harness.h"
#include "manager/collectors/collector_parsers.h"
#include "manager/collectors/ingestion_pass.h"
#include "manager/dashboard/dashboard_service.h"
#include "manager/seed/demo_seeder.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/store/store_copier.h"
#include "manager/store/store_writer.h"
#include "manager/store/task_reader.h"
#include "manager/util/logger.h"
#include "postgres_server.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using manager::store::Database;
using manager::store::StoreCopier;
using Json = nlohmann::ordered_json;

constexpr std::int64_t kNowMs = 1'790'000'000'000;

Json dashboard(Database& db) {
  manager::dashboard::DashboardQuery query;
  query.nowMs = kNowMs;
  Json d = manager::dashboard::DashboardService(db).compute(query);
  return d;
}

// Every task as the API shows it, timeline included.
std::vector<Json> tasks(Database& db) {
  manager::store::TaskReader reader(db);
  std::vector<Json> all;
  const Json page = reader.list({}, 0, 100000);
  for (const Json& item : page["items"]) {
    Json detail = reader.detail(item["id"].get<std::string>()).value_or(Json());
    // Event ids are the store's own numbering.
    for (Json& event : detail["timeline"]) {
      event.erase("id");
    }
    all.push_back(std::move(detail));
  }
  return all;
}

std::vector<std::string> notes(Database& db) {
  std::vector<std::string> rows;
  db.read([&](manager::sql::Connection& c) {
    manager::sql::Statement query(c, "SELECT task_id, parser_state, last_activity_ms, "
                                     "explicit_end, open_failure, turn_open FROM collector_tasks "
                                     "ORDER BY task_id");
    while (query.executeStep()) {
      std::string row;
      for (int i = 0; i < 6; ++i) {
        row += query.getColumn(i).getString() + "|";
      }
      rows.push_back(row);
    }
  });
  return rows;
}

// What this machine's collector (agent `agentId`) writes in one pass.
std::int64_t eventsWritten(Database& db, const std::string& folder,
                           const std::optional<std::string>& agentId) {
  manager::collectors::IngestionPass pass(db, agentId, nullptr);
  pass.addCollector(
      "CLAUDE_CODE",
      std::make_shared<manager::collectors::CollectorParsers>("CLAUDE_CODE", "*.jsonl", "jsonl"),
      {folder});
  pass.run(
      nullptr,
      [](const std::string&, const std::string& path, const manager::collectors::IngestResult&,
         const std::optional<std::string>& error) {
        EXPECT_FALSE(error.has_value()) << path << ": " << error.value_or("");
      },
      nullptr);
  return pass.progress().events;
}

TEST(StoreCopierTest, ALocalHistoryComesAcrossWholeOnceAndResumes) {
  manager::util::Logger::setQuiet(true);
  // The source: a collected folder and seeded tasks of every tool, enough for
  // several chunks.
  manager_test::CollectorHarness source("CLAUDE_CODE", "claude");
  source.service().pollOnce();
  manager::seed::SeedOptions options;
  options.tasks = 450;
  options.days = 40;
  options.untilMs = kNowMs;
  manager::seed::DemoSeeder(options).run(source.db());
  // A request priced by its agent's own figure keeps it and its mark.
  manager::store::TaskRecord agentPriced;
  agentPriced.id = "CLINE:1767644899093";
  agentPriced.sourceTool = "CLINE";
  agentPriced.status = "COMPLETED";
  agentPriced.startedMs = kNowMs - 1000;
  manager::store::EventRecord request{"TOKEN_USAGE", "Token usage", kNowMs - 1000, false,
                                      Json{{"model", "no-such-model"}, {"inputTokens", 10}}};
  request.agentCostUsd = 0.3;
  manager::store::StoreWriter(source.db()).putTask(agentPriced, {request});
  const std::vector<Json> expectedTasks = tasks(source.db());
  ASSERT_GT(expectedTasks.size(), 450U);

  Database target(manager_test::PostgresServer::shared().freshDatabase());
  // Stopped after its first chunk, then run again to the end.
  int chunks = 0;
  const StoreCopier::Progress stopped =
      StoreCopier(source.db(), target)
          .run([&](const StoreCopier::Progress& p) { chunks += p.tasksDone > 0 ? 1 : 0; },
               [&] { return chunks > 0; });
  EXPECT_GT(stopped.tasksCopied, 0);
  EXPECT_LT(stopped.tasksCopied, stopped.tasksTotal);
  EXPECT_FALSE(stopped.filesSkipped.empty()); // not before every task is in
  const StoreCopier::Progress resumed = StoreCopier(source.db(), target).run(nullptr, nullptr);
  EXPECT_EQ(resumed.tasksCopied, resumed.tasksTotal - stopped.tasksCopied);
  EXPECT_EQ(resumed.filesSkipped, "");
  EXPECT_GT(resumed.fileRowsCopied, 0);

  EXPECT_EQ(tasks(target), expectedTasks);
  const Json copiedAgentPriced =
      manager::store::TaskReader(target).detail(agentPriced.id).value_or(Json());
  EXPECT_EQ(copiedAgentPriced["cost_source"], "agent");
  EXPECT_EQ(copiedAgentPriced["cost_usd"], 0.3);
  Json copied = dashboard(target);
  Json original = dashboard(source.db());
  EXPECT_EQ(copied.dump(), original.dump());
  target.read([](manager::sql::Connection& c) {
    EXPECT_EQ(manager::store::RollupMaintainer::differences(c), std::vector<std::string>{});
  });

  // Again: nothing new. And the target's own collector reads nothing again.
  const StoreCopier::Progress again = StoreCopier(source.db(), target).run(nullptr, nullptr);
  EXPECT_EQ(again.tasksCopied, 0);
  EXPECT_EQ(again.eventsCopied, 0);
  EXPECT_EQ(again.fileRowsCopied, 0);
  EXPECT_EQ(eventsWritten(target, source.logs(), source.service().status().agentId), 0);
  EXPECT_EQ(dashboard(target).dump(), original.dump());

  // The collectors' notes on each session came too, for the sessions that go on.
  EXPECT_EQ(notes(target), notes(source.db()));
  EXPECT_FALSE(notes(target).empty());
}

} // namespace
