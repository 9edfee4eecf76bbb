// Costs as the store keeps them: priced per request when written, priced
// again when the prices change, summed by the dashboard.

#include "collector_harness.h"
#include "manager/dashboard/cost_report.h"
#include "manager/dashboard/dashboard_service.h"
#include "manager/pricing/price_database.h"
#include "manager/pricing/price_file.h"
#include "manager/pricing/pricer.h"
#include "manager/report/export_writer.h"
#include "manager/sql/connection.h"
#include "manager/sql/sqlite_connection.h"
#include "manager/sql/statement.h"
#include "manager/store/cost_repricer.h"
#include "manager/store/database.h"
#include "manager/store/schema.h"
#include "manager/store/store_writer.h"
#include "manager/store/task_reader.h"
#include "manager/util/timestamps.h"
#include "test_env.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

using Json = nlohmann::ordered_json;
using manager::store::Database;

// What each request of tests/manager/fixtures/claude-pricing costs, computed
// by hand from the built-in prices (USD per million tokens).
constexpr double kStreamed = (10 * 5.0 + 400 * 25.0 + 1000 * 6.25 + 2000 * 10.0) / 1e6;
constexpr double kLongContext = (150'000 * 6.0 + 60'000 * 0.6 + 2000 * 22.5) / 1e6;
constexpr double kJustUnderTheTier = (100'000 * 3.0 + 100'000 * 0.3 + 1000 * 15.0) / 1e6;
constexpr double kTotalOnly = (1000 * 6.25 + 10 * 25.0) / 1e6;

std::map<std::string, std::optional<double>> costsByRequest(Database& db) {
  std::map<std::string, std::optional<double>> costs;
  db.read([&](manager::sql::Connection& c) {
    manager::sql::Statement st(c, "SELECT source_key, cost_usd FROM events "
                                  "WHERE event_type = 'TOKEN_USAGE'");
    while (st.executeStep()) {
      std::optional<double> cost;
      if (!st.getColumn(1).isNull()) {
        cost = st.getColumn(1).getDouble();
      }
      costs[st.getColumn(0).getString()] = cost;
    }
  });
  return costs;
}

TEST(PricingStoreTest, ClaudeCodeRequestsArePricedOneByOneWithTheirCacheLifetimes) {
  manager_test::CollectorHarness h("CLAUDE_CODE", "claude-pricing");
  h.service().pollOnce();

  const auto costs = costsByRequest(h.db());
  ASSERT_EQ(costs.size(), 5u);
  // The streamed response is priced by its merged counts, its hour-long
  // cache writes at twice the input price.
  EXPECT_NEAR(costs.at("usage:msg_1:req_1").value_or(-1), kStreamed, 1e-12);
  EXPECT_NEAR(costs.at("usage:msg_2:req_2").value_or(-1), kLongContext, 1e-12);
  EXPECT_NEAR(costs.at("usage:msg_3:req_3").value_or(-1), kJustUnderTheTier, 1e-12);
  EXPECT_EQ(costs.at("usage:msg_4:req_4"), std::nullopt);
  EXPECT_NEAR(costs.at("usage:msg_5:req_5").value_or(-1), kTotalOnly, 1e-12);
  EXPECT_EQ(h.scalar("SELECT cache_write_1h_tokens FROM events WHERE source_key = "
                     "'usage:msg_1:req_1'"),
            2000);

  manager::dashboard::DashboardQuery query;
  query.nowMs = *manager::util::Timestamps::parse("2026-08-02T00:00:00Z");
  const Json d = manager::dashboard::DashboardService(h.db()).compute(query);
  EXPECT_NEAR(d["estimatedCostUsd"].get<double>(),
              kStreamed + kLongContext + kJustUnderTheTier + kTotalOnly, 1e-6);
  std::map<std::string, Json> models;
  for (const Json& row : d["byModel"]) {
    models[row["model"].get<std::string>()] = row;
  }
  EXPECT_EQ(models.at("claude-mystery-9")["priced"], false);
  EXPECT_EQ(models.at("claude-mystery-9")["estimatedCostUsd"], 0.0);
  EXPECT_EQ(models.at("claude-opus-4-5")["priced"], true);
  EXPECT_NEAR(models.at("claude-opus-4-5")["estimatedCostUsd"].get<double>(),
              kStreamed + kTotalOnly, 1e-6);
}

manager::store::EventRecord usage(const char* model, std::int64_t input) {
  return {"TOKEN_USAGE", "Token usage", 1'000'000, false,
          Json{{"model", model}, {"inputTokens", input}, {"outputTokens", 0}}};
}

void putTask(Database& db, const std::vector<manager::store::EventRecord>& events) {
  manager::store::TaskRecord task;
  task.id = "t1";
  task.sourceTool = "CLAUDE_CODE";
  task.status = "COMPLETED";
  task.startedMs = 1'000'000;
  manager::store::StoreWriter(db).putTask(task, events);
}

// A price file that knows one model the built-in database does not, and not
// the ones it does.
void writePriceFile(const std::string& dir) {
  std::ofstream(dir + "/prices.json") << R"([{"id": "acme", "models": [
    {"id": "rocket", "match": {"starts_with": "rocket"}, "prices": {"input_mtok": 3}}]}])";
}

TEST(PricingStoreTest, ANewerPriceFileRepricesTheStoredHistory) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/store.db";
  {
    Database db(path);
    putTask(db, {usage("rocket-1", 1'000'000), usage("claude-opus-4-5", 1'000'000)});
    EXPECT_FALSE(manager::store::CostRepricer(db).needed());
  }
  writePriceFile(dir.path());
  Database db(path, manager::pricing::PriceFile::load(dir.path()));
  manager::store::CostRepricer repricer(db);
  ASSERT_TRUE(repricer.needed());

  const std::atomic<bool> stopAtOnce{true};
  EXPECT_EQ(repricer.run(stopAtOnce), 0);
  EXPECT_TRUE(repricer.needed()); // an interrupted pass is taken up at the next start

  const std::atomic<bool> keepGoing{false};
  EXPECT_EQ(repricer.run(keepGoing), 2);
  EXPECT_FALSE(repricer.needed());
  std::map<std::string, std::optional<double>> byModel;
  db.read([&](manager::sql::Connection& c) {
    manager::sql::Statement st(c, "SELECT model, cost_usd FROM events");
    while (st.executeStep()) {
      byModel[st.getColumn(0).getString()] =
          st.getColumn(1).isNull() ? std::nullopt : std::optional(st.getColumn(1).getDouble());
    }
  });
  EXPECT_EQ(byModel.at("rocket-1"), 3.0);
  EXPECT_EQ(byModel.at("claude-opus-4-5"), std::nullopt);
}

// Our price wins whenever there is one; a request we cannot price costs what
// its agent recorded, marked as the agent's; with neither it is unpriced. The
// rule holds as written, after a re-pricing, and in the sums.
TEST(PricingStoreTest, AnAgentsOwnCostPricesOnlyTheRequestsOurPricesCannot) {
  struct Case {
    const char* name;
    const char* model; // "" for none
    std::optional<double> agentUsd;
    std::optional<double> costUsd;
    Json source;
  };
  const Case cases[] = {
      {"priced model, agent figure as well", "claude-opus-4-5", 99.0, 5.0, "prices"},
      {"priced model only", "claude-opus-4-5", std::nullopt, 5.0, "prices"},
      {"unpriced model with an agent figure", "no-such-model", 0.25, 0.25, "agent"},
      {"no model, with an agent figure", "", 0.5, 0.5, "agent"},
      {"unpriced model without a figure", "no-such-model", std::nullopt, std::nullopt, nullptr},
  };
  const manager_test::TempDir dir;
  Database db(manager_test::storeLocation(dir.path() + "/store.db"));
  std::vector<manager::store::EventRecord> events;
  for (const Case& c : cases) {
    manager::store::EventRecord e = usage(c.model, 1'000'000);
    if (std::string(c.model).empty()) {
      e.payload.erase("model");
    }
    e.summary = c.name;
    e.agentCostUsd = c.agentUsd;
    events.push_back(std::move(e));
  }
  putTask(db, events);

  const auto expectAsWritten = [&](const char* when) {
    std::map<std::string, std::pair<std::optional<double>, bool>> stored;
    db.read([&](manager::sql::Connection& c) {
      manager::sql::Statement st(c, "SELECT summary, cost_usd, cost_by_agent FROM events");
      while (st.executeStep()) {
        stored[st.getColumn(0).getString()] = {
            st.getColumn(1).isNull() ? std::nullopt : std::optional(st.getColumn(1).getDouble()),
            st.getColumn(2).getInt64() != 0};
      }
    });
    const Json task = *manager::store::TaskReader(db).detail("t1");
    ASSERT_EQ(task["timeline"].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      EXPECT_EQ(stored.at(c.name).first, c.costUsd) << c.name << ", " << when;
      EXPECT_EQ(stored.at(c.name).second, c.source == "agent") << c.name << ", " << when;
      const Json& event = task["timeline"][i];
      ASSERT_EQ(event["summary"], c.name);
      EXPECT_EQ(event["costSource"], c.source) << c.name << ", " << when;
      EXPECT_EQ(event["costUsd"], c.costUsd ? Json(*c.costUsd) : Json(nullptr)) << c.name;
    }
    EXPECT_EQ(task["cost_source"], "mixed") << when;
    EXPECT_DOUBLE_EQ(task["cost_usd"].get<double>(), 5.0 + 5.0 + 0.25 + 0.5) << when;
  };
  expectAsWritten("as written");

  // The export marks the same requests, and the task by both sources.
  const auto exported = [&](manager::report::ExportKind kind) {
    std::string out;
    manager::report::ExportWriter writer(kind, manager::report::ExportFormat::Jsonl,
                                         [&](std::string_view chunk) {
                                           out.append(chunk);
                                           return true;
                                         });
    db.read([&](manager::sql::Connection& c) { writer.write(c, {}); });
    std::vector<Json> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      rows.push_back(Json::parse(line));
    }
    return rows;
  };
  std::map<std::string, Json> exportedSources;
  for (const Json& row : exported(manager::report::ExportKind::Events)) {
    exportedSources[row["summary"].get<std::string>()] = row["costSource"];
  }
  for (const Case& c : cases) {
    EXPECT_EQ(exportedSources.at(c.name), c.source) << c.name;
  }
  const auto tasks = exported(manager::report::ExportKind::Tasks);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["costSource"], "mixed");
  EXPECT_NEAR(tasks[0]["costUsd"].get<double>(), 10.75, 1e-9);

  // A request priced by its agent's figure is not unpriced: one request is.
  manager::dashboard::DashboardQuery query;
  query.nowMs = 2'000'000;
  const Json d = manager::dashboard::DashboardService(db).compute(query);
  EXPECT_NEAR(d["estimatedCostUsd"].get<double>(), 10.75, 1e-9);
  const Json spend = manager::dashboard::CostReport(db).compute(query);
  EXPECT_EQ(spend["unpricedRequests"], 1);
  EXPECT_NEAR(spend["totalCostUsd"].get<double>(), 10.75, 1e-9);

  // Re-pricing keeps the rule: the agent's figure stays the fallback.
  db.write([](manager::sql::Connection& c) {
    c.exec("UPDATE events SET cost_usd = NULL, cost_by_agent = 0");
  });
  const std::atomic<bool> keepGoing{false};
  EXPECT_EQ(manager::store::CostRepricer(db).run(keepGoing), 5);
  expectAsWritten("after re-pricing");
}

TEST(PricingStoreTest, UpgradingAStorePricesWhatItHolds) {
  const manager_test::TempDir dir;
  const std::string path = dir.path() + "/store.db";
  {
    manager::sql::SqliteConnection raw(
        std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
    manager::store::Schema::migrate(raw, 3);
    raw.exec("INSERT INTO tasks (id, source_tool, status, started_ms) "
             "VALUES ('t1', 'CLAUDE_CODE', 'COMPLETED', 0)");
    raw.exec("INSERT INTO events (task_id, event_type, occurred_ms, model, input_tokens, "
             "output_tokens, cache_write_tokens, cache_read_tokens) VALUES "
             "('t1', 'TOKEN_USAGE', 0, 'claude-opus-4-5', 1000000, 1000000, 1000000, 1000000),"
             "('t1', 'TOKEN_USAGE', 0, 'no-such-model', 10, 10, 0, 0),"
             "('t1', 'EDIT', 0, NULL, 0, 0, 0, 0)");
  }
  Database db(path);
  std::vector<std::optional<double>> costs;
  db.read([&](manager::sql::Connection& c) {
    manager::sql::Statement st(c, "SELECT cost_usd FROM events ORDER BY id");
    while (st.executeStep()) {
      costs.push_back(st.getColumn(0).isNull() ? std::nullopt
                                               : std::optional(st.getColumn(0).getDouble()));
    }
  });
  // Stored cache writes carry no lifetime: five-minute ones.
  EXPECT_EQ(costs,
            (std::vector<std::optional<double>>{5.0 + 25.0 + 6.25 + 0.5, std::nullopt, 0.0}));
  EXPECT_FALSE(manager::store::CostRepricer(db).needed());
}

} // namespace
