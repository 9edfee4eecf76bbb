// Several managers writing into one PostgreSQL database at once, each with
// its own collectors and folders: together they store what each stores
// alone, and the aggregates still equal the events.
#include "claude_sessions.h"
#include "manager/collectors/collector_parsers.h"
#include "manager/collectors/ingestion_pass.h"
#include "manager/collectors/task_status_evaluator.h"
#include "manager/dashboard/dashboard_service.h"
#include "manager/sql/connection.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/util/logger.h"
#include "postgres_server.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using manager::store::Database;
using Json = nlohmann::ordered_json;

constexpr int kManagers = 3;
constexpr int kSessions = 5;
constexpr int kResponses = 60;
constexpr std::int64_t kLaterMs = 1'900'000'000'000; // long after the sessions: all idle

// In small transactions, so that several managers' commits interleave.
void ingest(Database& db, const std::string& folder) {
  manager_test::ingestClaudeSessions(db, folder, 4 * 1024);
}

void settle(Database& db) {
  db.write([](manager::sql::Connection& c) {
    manager::collectors::TaskStatusEvaluator::run(c, kLaterMs);
  });
}

// The all-time figures that add up across managers.
std::array<double, 7> totals(Database& db) {
  manager::dashboard::DashboardQuery query;
  query.nowMs = kLaterMs;
  const Json d = manager::dashboard::DashboardService(db).compute(query);
  return {d["taskCount"].get<double>(),     d["completedCount"].get<double>(),
          d["totalRetries"].get<double>(),  d["inputTokens"].get<double>(),
          d["outputTokens"].get<double>(),  d["estimatedCostUsd"].get<double>(),
          d["abandonedCount"].get<double>()};
}

std::vector<std::string> aggregateDifferences(Database& db) {
  std::vector<std::string> found;
  db.read([&](manager::sql::Connection& c) {
    found = manager::store::RollupMaintainer::differences(c);
  });
  return found;
}

TEST(SharedServerStoreTest, ManagersWritingAtOnceStoreWhatEachStoresAlone) {
  manager::util::Logger::setQuiet(true);
  manager_test::TempDir dir;
  std::array<std::string, kManagers> folders;
  std::array<double, 7> expected{};
  for (int m = 0; m < kManagers; ++m) {
    folders[m] = dir.path() + "/machine" + std::to_string(m);
    manager_test::writeClaudeSessions(folders[m], m, kSessions, kResponses);
    Database alone(manager_test::PostgresServer::shared().freshDatabase());
    ingest(alone, folders[m]);
    settle(alone);
    const std::array<double, 7> figures = totals(alone);
    ASSERT_GT(figures[0], 0);
    for (std::size_t i = 0; i < figures.size(); ++i) {
      expected[i] += figures[i];
    }
  }

  const std::string shared = manager_test::PostgresServer::shared().freshDatabase();
  // They start at once: each migrates the empty database and makes the
  // months' partitions, in turns.
  std::vector<std::unique_ptr<Database>> managers(kManagers);
  {
    std::vector<std::thread> starting;
    for (int m = 0; m < kManagers; ++m) {
      starting.emplace_back([&, m] {
        try {
          managers[m] = std::make_unique<Database>(shared);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "manager " << m << " did not start: " << e.what();
        }
      });
    }
    for (std::thread& t : starting) {
      t.join();
    }
  }
  for (const auto& db : managers) {
    ASSERT_NE(db, nullptr);
  }
  // Twice: the second pass finds everything stored and must add nothing.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::thread> running;
    for (int m = 0; m < kManagers; ++m) {
      running.emplace_back([&, m] {
        ingest(*managers[m], folders[m]);
        settle(*managers[m]);
      });
    }
    for (std::thread& t : running) {
      t.join();
    }
    const std::array<double, 7> together = totals(*managers[0]);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(together[i], expected[i], 1e-9 * (1 + expected[i])) << "figure " << i;
    }
    EXPECT_EQ(aggregateDifferences(*managers[1]), std::vector<std::string>{});
  }
}

} // namespace
