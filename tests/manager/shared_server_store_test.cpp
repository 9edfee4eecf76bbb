// Several managers writing into one PostgreSQL database at once, each with
// its own collectors and folders: together they store what each stores
// alone, and the aggregates still equal the events.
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

// Claude Code sessions of one manager's machine: ids of its own, requests of
// a few models, some of them retried tool calls that failed.
void writeSessions(const std::string& folder, int manager) {
  const std::string project = folder + "/-w-app" + std::to_string(manager);
  fs::create_directories(project);
  for (int s = 0; s < kSessions; ++s) {
    std::string session = "44444444-aaaa-4bbb-8ccc-00000000";
    session += std::to_string(manager);
    session += std::to_string(s);
    session += "00";
    std::ofstream out(project + "/" + session + ".jsonl");
    for (int r = 0; r < kResponses; ++r) {
      std::string id = session;
      id += "-";
      id += std::to_string(r);
      const char* model = r % 3 == 0 ? "claude-opus-4-1" : "claude-sonnet-4-5";
      out << R"({"type":"assistant","uuid":"a)" << id << R"(","timestamp":"2026-08-0)" << 1 + s % 5
          << "T1" << r % 10 << ":0" << r % 6 << R"(:00Z","sessionId":")" << session
          << R"(","cwd":"/w/app)" << manager << R"(","message":{"id":"msg_)" << id
          << R"(","model":")" << model
          << R"(","role":"assistant","content":[{"type":"tool_use","id":"toolu_)" << id
          << R"(","name":"Bash","input":{"command":"make test"}}],"usage":{"input_tokens":)"
          << 10 + r << R"(,"output_tokens":)" << 100 + s
          << ",\"cache_read_input_tokens\":" << 1000 * (r % 4) << "}}}\n";
      out << R"({"type":"user","uuid":"u)" << id << R"(","timestamp":"2026-08-0)" << 1 + s % 5
          << "T1" << r % 10 << ":0" << r % 6 << R"(:30Z","sessionId":")" << session
          << R"(","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_)"
          << id << R"(","is_error":)" << (r % 7 == 0 ? "true" : "false")
          << R"(,"content":"done"}]}})"
          << "\n";
    }
  }
}

// One ingestion pass over `folder`, in small transactions so that several
// managers' commits interleave; fails the test on any error.
void ingest(Database& db, const std::string& folder) {
  manager::collectors::IngestionPass pass(db, std::nullopt, nullptr);
  pass.setTransactionBytes(4 * 1024);
  pass.addCollector(
      "CLAUDE_CODE",
      std::make_shared<manager::collectors::CollectorParsers>("CLAUDE_CODE", "*.jsonl", "jsonl"),
      {folder});
  pass.run(
      nullptr,
      [&](const std::string&, const std::string& path, const manager::collectors::IngestResult&,
          const std::optional<std::string>& error) {
        EXPECT_FALSE(error.has_value()) << path << ": " << error.value_or("");
      },
      nullptr);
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
    writeSessions(folders[m], m);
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
