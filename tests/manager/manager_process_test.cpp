/*
 * End-to-end tests that start the manager binary as a child process and check its exit codes, its
 * stderr text, its HTTP answers and the SQLite store it leaves in the data directory. Serving runs
 * are polled through the health endpoint until they answer, then stopped with a signal and
 * expected to exit 0. One-shot commands (ingest, report, export, token, seed, prices) are run to
 * completion, and their store is read back read-only through the SQL wrappers. Helpers count
 * stored figures, dump the seeded rows in a fixed order and seed a data directory with fixed
 * arguments.
 */
#include "manager/sql/sqlite_connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/store/store_writer.h"
#include "manager_process.h"
#include "support/test_certificates.h"
#include "test_env.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <set>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using manager_test::freePort;
using manager_test::ManagerProcess;
using manager_test::readFile;

using namespace std::chrono_literals;

// Polls the health endpoint every 20 ms for up to 10 s, each attempt with a 1 s connection
// timeout; true on the first 200, false if none came.
bool waitForHealth(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto res = client.Get("/api/v1/health"); res && res->status == 200) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The same data directory serves twice, once stopped with SIGTERM and once with SIGINT, so the
// second run is a restart over the first one's files.
TEST(ManagerProcessTest, ServesUntilSignalledAndKeepsItsToken) {
  const manager_test::TempDir dir;
  // The nested folders do not exist yet, so the manager has to create them.
  const std::string dataDir = dir.path() + "/nested/data";
  std::string firstToken;
  for (int signal : {SIGTERM, SIGINT}) {
    const int port = freePort();
    ManagerProcess manager({"--headless"},
                           {{"QUILLMARK_DATA_DIR", dataDir},
                            {"QUILLMARK_PORT", std::to_string(port)},
                            {"QUILLMARK_HOST", "127.0.0.1"}},
                           dir.path() + "/stderr.txt");
    ASSERT_TRUE(waitForHealth(port)) << manager.stderrText();
    const std::string token = readFile(dataDir + "/admin-token");
    struct stat info {};
    ASSERT_EQ(stat((dataDir + "/admin-token").c_str(), &info), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    if (firstToken.empty()) {
      firstToken = token;
    } else {
      EXPECT_EQ(token, firstToken) << "the token must survive a restart";
    }
    httplib::Client client("127.0.0.1", port);
    // Only the first 64 characters of the token file are sent as the bearer token.
    client.set_bearer_token_auth(token.substr(0, 64));
    auto tasks = client.Get("/api/v1/tasks");
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->status, 200);

    const auto start = std::chrono::steady_clock::now();
    manager.signal(signal);
    EXPECT_EQ(manager.waitForExit(5s), 0) << manager.stderrText();
    // Besides the exit code, the stop must come within 5 s of the signal.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    const std::string log = manager.stderrText();
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
    // Neither stop nor start may write the token into the log.
    EXPECT_EQ(log.find(token.substr(0, 64)), std::string::npos) << "the token was logged";
    // A clean stop folds the write-ahead log back into the database file.
    struct stat wal {};
    // The write-ahead file may be gone after the stop; only when it remains must it be empty.
    if (stat((dataDir + "/quillmark-lite.db-wal").c_str(), &wal) == 0) {
      EXPECT_EQ(wal.st_size, 0);
    }
  }
}

// Pointed at a folder of transcripts, the running manager fills its
// dashboard with them; the totals are the fixture's, counted by hand.
TEST(ManagerProcessTest, CollectsTheTranscriptsItsPathsVariableNames) {
  const manager_test::TempDir dir;
  const int port = freePort();
  ManagerProcess manager(
      {"--headless"},
      {{"QUILLMARK_DATA_DIR", dir.path() + "/data"},
       {"QUILLMARK_PORT", std::to_string(port)},
       {"QUILLMARK_CLAUDE_PATHS", dir.path() + "/none;" + QUILLMARK_FIXTURES_DIR + "/claude"}},
      dir.path() + "/stderr.txt");
  ASSERT_TRUE(waitForHealth(port)) << manager.stderrText();
  httplib::Client client("127.0.0.1", port);
  client.set_bearer_token_auth(readFile(dir.path() + "/data/admin-token").substr(0, 64));
  nlohmann::json dashboard;
  // Polls for up to 20 s; the checks after the loop repeat the condition, so a timeout fails with
  // the last dashboard seen.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto res = client.Get("/api/v1/dashboard");
    ASSERT_TRUE(res);
    dashboard = nlohmann::json::parse(res->body);
    // Tasks appear as their files are read; statuses are settled at the end
    // of the poll.
    if (dashboard["taskCount"] == 2 && dashboard["activeCount"] == 0) {
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(dashboard["taskCount"], 2);
  // Each sum adds the fixture's two tasks: input 17131 and 15, output 441 and 11, retries 3 and 1.
  EXPECT_EQ(dashboard["inputTokens"], 17131 + 15);
  EXPECT_EQ(dashboard["outputTokens"], 441 + 11);
  EXPECT_EQ(dashboard["totalRetries"], 3 + 1);
  EXPECT_EQ(dashboard["completedCount"], 1);
  EXPECT_EQ(dashboard["abandonedCount"], 1);
  EXPECT_GT(dashboard["estimatedCostUsd"].get<double>(), 0.0);
  auto health = client.Get("/api/v1/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(nlohmann::json::parse(health->body)["collectors"], true);
  manager.signal(SIGTERM);
  EXPECT_EQ(manager.waitForExit(5s), 0) << manager.stderrText();
}

// The figures the ingest command stored, read back with SQL.
struct StoredFigures {
  long long tasks = 0;
  long long input = 0; // fresh input plus cache writes and reads
  long long output = 0;
  long long retries = 0;
  long long events = 0;
};

// Opens the store read-only, so the figures can be read while no manager runs or beside one.
StoredFigures storedFigures(const std::string& dbPath) {
  manager::sql::SqliteConnection db(
      std::make_unique<SQLite::Database>(dbPath, SQLite::OPEN_READONLY));
  StoredFigures f;
  f.tasks = db.execAndGet("SELECT COUNT(*) FROM tasks").getInt64();
  // COALESCE turns the sums of an empty events table into 0 instead of NULL, so getInt64 always
  // has a number.
  manager::sql::Statement sums(db, "SELECT COALESCE(SUM(input_tokens + cache_write_tokens + "
                                   "cache_read_tokens), 0), COALESCE(SUM(output_tokens), 0), "
                                   "COALESCE(SUM(is_retry_signal), 0), COUNT(*) FROM events");
  // An aggregate query gives exactly one row, so one step is enough.
  sums.executeStep();
  f.input = sums.getColumn(0).getInt64();
  f.output = sums.getColumn(1).getInt64();
  f.retries = sums.getColumn(2).getInt64();
  f.events = sums.getColumn(3).getInt64();
  return f;
}

// Runs ingest twice over the same folders to check that the second run reads nothing again.
TEST(ManagerProcessTest, IngestReadsEveryFolderOnceAndSaysWhatItDid) {
  const manager_test::TempDir dir;
  const std::map<std::string, std::string> env{
      {"QUILLMARK_DATA_DIR", dir.path() + "/data"},
      {"QUILLMARK_CLAUDE_PATHS", dir.path() + "/none;" + QUILLMARK_FIXTURES_DIR + "/claude"}};
  ManagerProcess first({"ingest"}, env, dir.path() + "/first.txt");
  ASSERT_EQ(first.waitForExit(30s), 0) << first.stderrText();
  // Not a terminal: no bar, the summary line, then the fixture's file with a
  // damaged line and the log that names every such file.
  const std::string summary = first.stderrText();
  // Exactly three newline-terminated lines, with the summary line first.
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 3) << summary;
  EXPECT_NE(summary.find("\n  1 line skipped in "), std::string::npos) << summary;
  EXPECT_EQ(summary.rfind("ingested ", 0), 0u) << summary;
  const StoredFigures stored = storedFigures(dir.path() + "/data/quillmark-lite.db");
  EXPECT_EQ(stored.tasks, 2);
  EXPECT_EQ(stored.input, 17131 + 15);
  EXPECT_EQ(stored.output, 441 + 11);
  EXPECT_EQ(stored.retries, 3 + 1);
  // The first run must have written events, so its summary never reports zero.
  EXPECT_EQ(summary.find(" 0 events written"), std::string::npos) << summary;

  // Again over the unchanged folders: nothing is read, nothing changes.
  ManagerProcess again({"ingest"}, env, dir.path() + "/again.txt");
  ASSERT_EQ(again.waitForExit(30s), 0) << again.stderrText();
  // The second summary reports 0.0 MB read and 0 events written.
  EXPECT_NE(again.stderrText().find(" files (0.0 MB read, 0 events written) in "),
            std::string::npos)
      << again.stderrText();
  const StoredFigures after = storedFigures(dir.path() + "/data/quillmark-lite.db");
  // The stored events and input totals are unchanged by the second run.
  EXPECT_EQ(after.events, stored.events);
  EXPECT_EQ(after.input, stored.input);
}

// An ingest on a data directory that a serving manager holds must exit with code 2 and one line
// naming that directory.
TEST(ManagerProcessTest, IngestRefusesADataDirectoryAManagerServes) {
  const manager_test::TempDir dir;
  const int port = freePort();
  ManagerProcess serving(
      {"--headless"},
      {{"QUILLMARK_DATA_DIR", dir.path() + "/data"}, {"QUILLMARK_PORT", std::to_string(port)}},
      dir.path() + "/serving.txt");
  ASSERT_TRUE(waitForHealth(port)) << serving.stderrText();
  ManagerProcess ingest({"ingest"}, {{"QUILLMARK_DATA_DIR", dir.path() + "/data"}},
                        dir.path() + "/ingest.txt");
  // waitForExit gives nothing if ingest is still running after 10 s, which fails this check as
  // well.
  EXPECT_EQ(ingest.waitForExit(10s), 2);
  const std::string log = ingest.stderrText();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  const std::string refusal =
      std::string("another manager is already running on the data directory ").append(dir.path());
  EXPECT_NE(log.find(refusal), std::string::npos) << log;
  serving.signal(SIGTERM);
  EXPECT_EQ(serving.waitForExit(5s), 0) << serving.stderrText();
}

// A hub's operator issues and revokes agent tokens while the hub serves; the
// serving manager honours both from the next request.
TEST(ManagerProcessTest, TokenCommandsWorkBesideAServingManager) {
  const manager_test::TempDir dir;
  const std::map<std::string, std::string> env{{"QUILLMARK_DATA_DIR", dir.path() + "/data"}};
  const int port = freePort();
  std::map<std::string, std::string> serveEnv = env;
  serveEnv["QUILLMARK_PORT"] = std::to_string(port);
  ManagerProcess serving({"--headless"}, serveEnv, dir.path() + "/serving.txt");
  ASSERT_TRUE(waitForHealth(port)) << serving.stderrText();

  const std::string out = dir.path() + "/out.txt";
  // The token command's stdout goes to `out`, so the printed token is read from that file.
  ManagerProcess create({"token", "create", "--agent", "build box"}, env,
                        dir.path() + "/create.txt", out);
  ASSERT_EQ(create.waitForExit(10s), 0) << create.stderrText();
  const std::string printed = readFile(out);
  // 4 + 64 + 1 = 69 characters; the token is everything but the last character.
  ASSERT_EQ(printed.size(), 4u + 64u + 1u) << printed;
  const std::string token = printed.substr(0, printed.size() - 1);
  // The token is printed only on stdout, never on stderr.
  EXPECT_EQ(create.stderrText().find(token), std::string::npos);

  httplib::Client client("127.0.0.1", port);
  client.set_bearer_token_auth(token);
  // Gives the HTTP status, or -1 when no response came at all.
  const auto status = [&](const std::string& method, const std::string& path) {
    const httplib::Result result =
        method == "POST" ? client.Post(path, "{}", "application/json") : client.Get(path);
    return result ? result->status : -1;
  };
  // An agent token may not read the dashboard (403) but may push to ingest: any answer other than
  // 401 or 403 passes.
  EXPECT_EQ(status("GET", "/api/v1/dashboard"), 403);
  const int pushed = status("POST", "/api/v1/ingest");
  EXPECT_TRUE(pushed != 401 && pushed != 403 && pushed > 0) << pushed;

  ManagerProcess list({"token", "list"}, env, dir.path() + "/list.txt", out);
  ASSERT_EQ(list.waitForExit(10s), 0) << list.stderrText();
  const std::string table = readFile(out);
  // Exactly two lines, one of them naming the agent, and the token itself never appears in the
  // listing.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
  EXPECT_NE(table.find("build box"), std::string::npos) << table;
  EXPECT_EQ(table.find(token), std::string::npos);

  // The first revoke succeeds with 0; the second finds nothing left to revoke and exits with 1.
  for (const int expected : {0, 1}) {
    ManagerProcess revoke({"token", "revoke", "--agent", "build box"}, env,
                          dir.path() + "/revoke.txt", out);
    EXPECT_EQ(revoke.waitForExit(10s), expected) << revoke.stderrText();
  }
  // The serving manager refuses the revoked token on both routes from the next request, with 401
  // instead of the earlier 403.
  EXPECT_EQ(status("POST", "/api/v1/ingest"), 401);
  EXPECT_EQ(status("GET", "/api/v1/dashboard"), 401);

  serving.signal(SIGTERM);
  EXPECT_EQ(serving.waitForExit(5s), 0) << serving.stderrText();
  // Not even the token without its first four characters may show up in the serving manager's log.
  EXPECT_EQ(serving.stderrText().find(token.substr(4)), std::string::npos);
}

TEST(ManagerProcessTest, ReportReadsTheLogsFirstAndAnswersBesideAServingManager) {
  const manager_test::TempDir dir;
  const std::string dataDir = dir.path() + "/data";
  const std::map<std::string, std::string> env{
      {"QUILLMARK_DATA_DIR", dataDir},
      {"QUILLMARK_CLAUDE_PATHS", std::string(QUILLMARK_FIXTURES_DIR) + "/claude"}};
  const std::string out = dir.path() + "/out.txt";
  // The input figure adds fresh input, cache writes and cache reads, the same sum storedFigures
  // makes from the events table.
  const auto totalsOf = [](const std::string& text) {
    const nlohmann::json report = nlohmann::json::parse(text);
    const nlohmann::json& tokens = report["totals"]["tokens"];
    return std::pair(tokens["input"].get<long long>() + tokens["cacheWrite"].get<long long>() +
                         tokens["cacheRead"].get<long long>(),
                     tokens["output"].get<long long>());
  };
  // Never ingested: the report reads the logs itself, quietly.
  ManagerProcess first({"report", "daily", "--json", "--timezone", "UTC"}, env,
                       dir.path() + "/first.txt", out);
  ASSERT_EQ(first.waitForExit(30s), 0) << first.stderrText();
  // A report that ingests by itself must print nothing on stderr.
  EXPECT_EQ(first.stderrText(), "");
  EXPECT_EQ(totalsOf(readFile(out)), std::pair(17131LL + 15, 441LL + 11));
  // The report left its ingested events in the store; their count is what the export is checked
  // against.
  const StoredFigures stored = storedFigures(dataDir + "/quillmark-lite.db");

  // A serving manager holds the data directory: the report answers from the
  // store it keeps, and so does the export.
  const int port = freePort();
  std::map<std::string, std::string> serveEnv = env;
  serveEnv["QUILLMARK_PORT"] = std::to_string(port);
  ManagerProcess serving({"--headless"}, serveEnv, dir.path() + "/serving.txt");
  ASSERT_TRUE(waitForHealth(port)) << serving.stderrText();
  // Run beside the server, the report gets no --timezone and must still answer with the same
  // totals.
  ManagerProcess beside({"report", "daily", "--json"}, env, dir.path() + "/beside.txt", out);
  ASSERT_EQ(beside.waitForExit(30s), 0) << beside.stderrText();
  EXPECT_EQ(beside.stderrText(), "");
  EXPECT_EQ(totalsOf(readFile(out)), std::pair(17131LL + 15, 441LL + 11));
  ManagerProcess exported({"export", "events", "--format", "jsonl"}, env,
                          dir.path() + "/export.txt", out);
  ASSERT_EQ(exported.waitForExit(30s), 0) << exported.stderrText();
  const std::string lines = readFile(out);
  // The JSON-lines export prints one line per stored event.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), stored.events);

  // An unknown zone ends with code 2 and exactly this one stderr line.
  ManagerProcess badZone({"report", "daily", "--timezone", "Mars/Olympus"}, env,
                         dir.path() + "/zone.txt", out);
  EXPECT_EQ(badZone.waitForExit(10s), 2);
  EXPECT_EQ(badZone.stderrText(), "quillmark-lite: unknown time zone 'Mars/Olympus'\n");
  serving.signal(SIGTERM);
  EXPECT_EQ(serving.waitForExit(5s), 0) << serving.stderrText();
}

// A log time without a zone is the system's local time when the report's
// ingestion reads it, whatever zone the report is then read in.
TEST(ManagerProcessTest, ReportReadsTheLogsInTheSystemsZoneAndSumsInItsOwn) {
  const manager_test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/repo");
  // The log's start time carries no zone, so the ingestion reading it must interpret it in the
  // system's zone.
  std::ofstream(dir.path() + "/repo/.aider.chat.history.md")
      << "\n# aider chat started at 2026-05-01 23:30:00\n\n> Main model: gpt-4o with diff edit "
         "format\n\n#### add a test\n\n> Tokens: 2,000 sent, 100 received.\n";
  {
    // Aider's files are read once a pattern and format are set for them.
    std::filesystem::create_directories(dir.path() + "/data");
    // The collector config is written before the child starts, and the block closes the database
    // so the child opens it alone.
    manager::store::Database db(dir.path() + "/data/quillmark-lite.db");
    manager::store::StoreWriter(db).putCollectorConfigs(
        {{"AIDER", ".aider.chat.history.md", "plaintext"}});
  }
  const std::string out = dir.path() + "/out.txt";
  // TZ=UTC0 is the POSIX form for UTC with a zero offset, so the log time is read as 23:30 UTC
  // while the report sums in Kolkata time.
  ManagerProcess report({"report", "daily", "--json", "--timezone", "Asia/Kolkata"},
                        {{"QUILLMARK_DATA_DIR", dir.path() + "/data"},
                         {"QUILLMARK_AIDER_PATHS", dir.path() + "/repo"},
                         {"TZ", "UTC0"}},
                        dir.path() + "/stderr.txt", out);
  ASSERT_EQ(report.waitForExit(30s), 0) << report.stderrText();
  const nlohmann::json json = nlohmann::json::parse(readFile(out));
  ASSERT_EQ(json["rows"].size(), 1u) << json.dump();
  // 23:30 UTC is 05:00 the next morning in Kolkata.
  EXPECT_EQ(json["rows"][0]["period"], "2026-05-02");
  EXPECT_EQ(json["rows"][0]["tokens"]["input"], 2000);
  EXPECT_EQ(json["timezone"], "Asia/Kolkata");
}

// Each unusable setting must end a headless start with code 2 and one stderr line that starts with
// the program name and mentions the setting or path at fault.
TEST(ManagerProcessTest, UnusableSettingsEndWithOneLineAndCodeTwo) {
  const manager_test::TempDir dir;
  const std::string aFile = dir.path() + "/plain-file";
  std::ofstream(aFile) << "x";
  struct Case {
    std::map<std::string, std::string> env;
    std::string mentions;
  };
  // A port of 0, a non-numeric port, a port above 65535, a data directory that is a regular file,
  // and one below a regular file.
  const std::vector<Case> cases{
      {{{"QUILLMARK_PORT", "0"}}, "QUILLMARK_PORT"},
      {{{"QUILLMARK_PORT", "http"}}, "QUILLMARK_PORT"},
      {{{"QUILLMARK_PORT", "70000"}}, "QUILLMARK_PORT"},
      {{{"QUILLMARK_DATA_DIR", aFile}}, aFile},
      {{{"QUILLMARK_DATA_DIR", aFile + "/data"}}, aFile},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env = c.env;
    // emplace keeps a case's own QUILLMARK_DATA_DIR and gives the port cases a usable data
    // directory.
    env.emplace("QUILLMARK_DATA_DIR", dir.path() + "/data");
    // Every case reuses one stderr path; the spawn truncates it, so each log holds only that run.
    ManagerProcess manager({"--headless"}, env, dir.path() + "/stderr.txt");
    EXPECT_EQ(manager.waitForExit(5s), 2);
    const std::string log = manager.stderrText();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.rfind("quillmark-lite: ", 0), 0u) << log;
    EXPECT_NE(log.find(c.mentions), std::string::npos) << log;
  }
}

// Every row the seeder wrote, as text, in a fixed order.
std::string dumpDatabase(const std::string& path) {
  // Each value is written as text, NULL as "NULL", each followed by '|' and each row by a newline;
  // the ORDER BY clauses make two equal stores give equal strings.
  manager::sql::SqliteConnection db(
      std::make_unique<SQLite::Database>(path, SQLite::OPEN_READONLY));
  std::string dump;
  for (const char* query :
       {"SELECT id, name, last_heartbeat_ms FROM agents ORDER BY id",
        "SELECT id, source_tool, agent_id, status, title, started_ms, ended_ms, repo_name "
        "FROM tasks ORDER BY id",
        "SELECT task_id, event_type, occurred_ms, is_retry_signal, payload FROM events "
        "ORDER BY task_id, occurred_ms, id"}) {
    manager::sql::Statement st(db, query);
    while (st.executeStep()) {
      for (int i = 0; i < st.getColumnCount(); ++i) {
        dump += st.getColumn(i).isNull() ? std::string("NULL") : st.getColumn(i).getString();
        dump += '|';
      }
      dump += '\n';
    }
  }
  return dump;
}

// The fixed --until makes the seeded rows depend only on the seed; stderr goes next to the data
// directory, so the sandboxed home is the data directory's parent.
std::string seedInto(const std::string& dataDir, const std::string& seed) {
  ManagerProcess manager(
      {"seed", "--tasks", "120", "--days", "10", "--seed", seed, "--until", "2026-03-10T12:00:00Z"},
      {{"QUILLMARK_DATA_DIR", dataDir}}, dataDir + "-stderr.txt");
  EXPECT_EQ(manager.waitForExit(30s), 0) << manager.stderrText();
  return dataDir + "/quillmark-lite.db";
}

TEST(ManagerProcessTest, SeedIsDeterministicAndCoversWhatTheApplicationShows) {
  const manager_test::TempDir dir;
  const std::string a = seedInto(dir.path() + "/a", "7");
  const std::string b = seedInto(dir.path() + "/b", "7");
  const std::string c = seedInto(dir.path() + "/c", "8");
  // The same seed gives the same rows in separate directories, and another seed gives different
  // ones.
  EXPECT_EQ(dumpDatabase(a), dumpDatabase(b));
  EXPECT_NE(dumpDatabase(a), dumpDatabase(c));
  // Seeding again replaces the same rows instead of adding more.
  (void)seedInto(dir.path() + "/a", "7");
  EXPECT_EQ(dumpDatabase(a), dumpDatabase(b));

  manager::sql::SqliteConnection db(std::make_unique<SQLite::Database>(a, SQLite::OPEN_READONLY));
  // Collects the first column of every row of the query into a set of strings.
  const auto distinct = [&db](const char* query) {
    std::set<std::string> values;
    manager::sql::Statement st(db, query);
    while (st.executeStep()) {
      values.insert(st.getColumn(0).getString());
    }
    return values;
  };
  EXPECT_EQ(distinct("SELECT DISTINCT event_type FROM events"),
            (std::set<std::string>{"SESSION_START", "EDIT", "TEST_FAIL", "DIFF_REJECTED",
                                   "COMPACTION", "TOKEN_USAGE", "SUBAGENT", "TOOL_USAGE",
                                   "SESSION_END", "TASK_COMPLETE"}));
  // The seeded tasks come from 8 distinct source tools.
  EXPECT_EQ(distinct("SELECT DISTINCT source_tool FROM tasks").size(), 8u);
  EXPECT_EQ(distinct("SELECT DISTINCT status FROM tasks"),
            (std::set<std::string>{"ACTIVE", "COMPLETED", "ABANDONED"}));
  const auto models = distinct("SELECT DISTINCT model FROM events WHERE model IS NOT NULL");
  EXPECT_GE(models.size(), 12u);
  EXPECT_EQ(models.count("ollama/qwen2.5-coder"), 1u);
  EXPECT_GE(distinct("SELECT id FROM agents").size(), 3u);
  EXPECT_FALSE(distinct("SELECT id FROM events WHERE is_retry_signal = 1").empty());
  // Titles beyond ASCII, and tasks without a title.
  bool nonAscii = false;
  for (const std::string& title :
       distinct("SELECT DISTINCT title FROM tasks WHERE title IS NOT NULL")) {
    // The cast to unsigned char makes bytes above 127 count even where char is signed.
    nonAscii = nonAscii || std::any_of(title.begin(), title.end(), [](char ch) {
                 return static_cast<unsigned char>(ch) > 127;
               });
  }
  EXPECT_TRUE(nonAscii);
  // Every payload key the application reads appears somewhere.
  for (const char* key :
       {"note", "file", "search", "test", "error", "summary", "model", "inputTokens",
        "outputTokens", "name", "runCommands", "readFiles", "initialQuery"}) {
    // The bound key is appended to '$.' inside SQL, so 'note' becomes the path '$.note'.
    manager::sql::Statement st(db,
                               "SELECT COUNT(*) FROM events WHERE json_extract(payload, '$.' || ?) "
                               "IS NOT NULL");
    st.bind(1, key);
    st.executeStep();
    EXPECT_GT(st.getColumn(0).getInt(), 0) << key;
  }
  // Nothing after the end of the seeded period.
  manager::sql::Statement late(db, "SELECT COUNT(*) FROM events WHERE occurred_ms > ?");
  // 1'773'144'000'000 ms is 2026-03-10T12:00:00Z, the seed's --until: 68.5 days of 86'400'000 ms
  // after 2026-01-01 (1'767'225'600'000).
  late.bind(1, static_cast<std::int64_t>(1'773'144'000'000));
  late.executeStep();
  EXPECT_EQ(late.getColumn(0).getInt(), 0);
}

// Run by a service manager (a systemd Type=notify unit), the manager says when
// it answers and when it begins to stop, on the datagram socket that
// NOTIFY_SOCKET names: a path, or "@name" in the abstract namespace.
TEST(ManagerProcessTest, TellsItsServiceManagerWhenItIsReadyAndWhenItStops) {
  const manager_test::TempDir dir;
  for (const std::string& name :
       {dir.path() + "/notify", "@quillmark-notify-test-" + std::to_string(getpid())}) {
    SCOPED_TRACE(name);
    const int receiver = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(name.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, name.data(), name.size());
    // An abstract address starts with a NUL byte in place of the '@'.
    if (name[0] == '@') {
      address.sun_path[0] = '\0';
    }
    // The length counts only the name's bytes after sun_path's offset, with no trailing NUL, as an
    // abstract address requires.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    ASSERT_EQ(::bind(receiver, reinterpret_cast<const sockaddr*>(&address), length), 0);
    // Only a bound on the wait, so that a silent manager fails the test rather than hang it.
    const timeval bound{10, 0};
    ASSERT_EQ(setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound)), 0);
    const auto receive = [receiver] {
      std::array<char, 256> buffer{};
      const ssize_t size = ::recv(receiver, buffer.data(), buffer.size(), 0);
      // A timeout or error gives an empty string, which fails the comparison instead of blocking.
      return size < 0 ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(size));
    };

    const int port = freePort();
    ManagerProcess manager({"--headless"},
                           {{"QUILLMARK_DATA_DIR", dir.path() + "/data"},
                            {"QUILLMARK_PORT", std::to_string(port)},
                            {"NOTIFY_SOCKET", name}},
                           dir.path() + "/stderr.txt");
    // The ready message must come before any health polling.
    EXPECT_EQ(receive(), "READY=1") << manager.stderrText();
    // Ready means answering: the first request after the message is served.
    httplib::Client client("127.0.0.1", port);
    auto health = client.Get("/api/v1/health");
    ASSERT_TRUE(health) << manager.stderrText();
    EXPECT_EQ(health->status, 200);

    manager.signal(SIGTERM);
    // STOPPING=1 must arrive after SIGTERM and before the process exits.
    EXPECT_EQ(receive(), "STOPPING=1") << manager.stderrText();
    EXPECT_EQ(manager.waitForExit(5s), 0) << manager.stderrText();
    ::close(receiver);
  }
}

} // namespace

namespace {

// A price file dropped into the data directory re-prices the stored history
// when the manager next starts, and `prices` reads the same file.
TEST(ManagerProcessTest, ANewPriceFileRepricesTheHistoryAtTheNextStart) {
  // The store is seeded first, so the history already holds models the price file does not name.
  const manager_test::TempDir dir;
  const std::string dataDir = dir.path() + "/data";
  (void)seedInto(dataDir, "7");
  // Only gpt-4o, at ten dollars per million input tokens.
  std::ofstream(dataDir + "/prices.json") << R"([{"id": "p", "models": [
    {"id": "gpt-4o", "match": {"equals": "gpt-4o"}, "prices": {"input_mtok": 10}}]}])";

  const int port = freePort();
  ManagerProcess manager(
      {"--headless"}, {{"QUILLMARK_DATA_DIR", dataDir}, {"QUILLMARK_PORT", std::to_string(port)}},
      dir.path() + "/stderr.txt");
  ASSERT_TRUE(waitForHealth(port)) << manager.stderrText();
  httplib::Client client("127.0.0.1", port);
  client.set_bearer_token_auth(readFile(dataDir + "/admin-token").substr(0, 64));
  std::map<std::string, nlohmann::json> models;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto res = client.Get("/api/v1/dashboard");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const auto body = nlohmann::json::parse(res->body);
    // Keeps the latest row per model across polls, since re-pricing happens while the dashboard
    // already answers.
    for (const auto& row : body["byModel"]) {
      models[row["model"].get<std::string>()] = row;
    }
    // Once gpt-4.1 appears unpriced, the re-pricing has run.
    if (models.count("gpt-4.1") != 0 && models["gpt-4.1"]["priced"] == false) {
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(models["gpt-4.1"]["priced"], false);
  EXPECT_EQ(models["gpt-4.1"]["estimatedCostUsd"], 0.0);
  EXPECT_EQ(models["gpt-4o"]["priced"], true);
  // The local model stays priced even though the price file does not name it.
  EXPECT_EQ(models["ollama/qwen2.5-coder"]["priced"], true) << "local models stay free";
  manager.signal(SIGTERM);
  EXPECT_EQ(manager.waitForExit(5s), 0) << manager.stderrText();
  const std::string log = manager.stderrText();
  EXPECT_NE(log.find("re-priced"), std::string::npos) << log;
  EXPECT_NE(log.find("no price for model \"gpt-4.1\""), std::string::npos) << log;

  ManagerProcess prices({"prices", "gpt-4o", "gpt-4.1"}, {{"QUILLMARK_DATA_DIR", dataDir}},
                        dir.path() + "/prices-stderr.txt");
  // The prices command exits with 1 when any name given has no price.
  EXPECT_EQ(prices.waitForExit(10s), 1) << "a name without a price";
}

} // namespace

namespace {

// One serving manager per data directory and per address: a second one says
// why and exits instead of sharing the store or the port.
TEST(ManagerProcessTest, ASecondManagerOnATakenDataDirectoryOrPortRefusesToStart) {
  // The first manager holds data directory "one" and the port; each later start collides with
  // exactly one of them.
  const manager_test::TempDir dir;
  const int port = freePort();
  ManagerProcess first(
      {"--headless"},
      {{"QUILLMARK_DATA_DIR", dir.path() + "/one"}, {"QUILLMARK_PORT", std::to_string(port)}},
      dir.path() + "/first.txt");
  ASSERT_TRUE(waitForHealth(port)) << first.stderrText();

  ManagerProcess sameDir(
      {"--headless"},
      {{"QUILLMARK_DATA_DIR", dir.path() + "/one"}, {"QUILLMARK_PORT", std::to_string(freePort())}},
      dir.path() + "/same-dir.txt");
  // value_or(0) makes a process still running after 10 s fail this check too.
  EXPECT_NE(sameDir.waitForExit(10s).value_or(0), 0);
  EXPECT_NE(sameDir.stderrText().find("another manager is already running on the data directory"),
            std::string::npos)
      << sameDir.stderrText();

  ManagerProcess samePort(
      {"--headless"},
      {{"QUILLMARK_DATA_DIR", dir.path() + "/two"}, {"QUILLMARK_PORT", std::to_string(port)}},
      dir.path() + "/same-port.txt");
  // A taken port ends with code 1, unlike the code 2 of unusable settings.
  EXPECT_EQ(samePort.waitForExit(10s), 1);
  EXPECT_NE(samePort.stderrText().find("cannot listen on 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << samePort.stderrText();

  first.signal(SIGTERM);
  EXPECT_EQ(first.waitForExit(5s), 0) << first.stderrText();
}

// The data directory holds the token and every task's text: its owner's only,
// even when it existed with looser permissions.
TEST(ManagerProcessTest, TheDataDirectoryAndTheStoreArePrivate) {
  const manager_test::TempDir dir;
  const std::string dataDir = dir.path() + "/data";
  std::filesystem::create_directories(dataDir);
  ::chmod(dataDir.c_str(), 0755);
  const int port = freePort();
  ManagerProcess manager(
      {"--headless"}, {{"QUILLMARK_DATA_DIR", dataDir}, {"QUILLMARK_PORT", std::to_string(port)}},
      dir.path() + "/stderr.txt");
  ASSERT_TRUE(waitForHealth(port)) << manager.stderrText();
  const auto mode = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Only the permission bits are returned; a failed stat is reported at the call with the path.
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(dataDir), 0700u);
  for (const char* file :
       {"/quillmark-lite.db", "/quillmark-lite.db-wal", "/quillmark-lite.db-shm", "/admin-token"}) {
    EXPECT_EQ(mode(dataDir + file), 0600u) << file;
  }
  manager.signal(SIGTERM);
  EXPECT_EQ(manager.waitForExit(5s), 0) << manager.stderrText();
}

// With a certificate and key the manager serves HTTPS, also on an address
// other machines reach; there, plain HTTP is refused unless explicitly
// allowed.
TEST(ManagerProcessTest, ServesHttpsWithACertificateAndRefusesExposedPlainHttp) {
  const manager_test::TempDir dir;
  // The test certificates give the manager its certificate and key and the client the CA to verify
  // them.
  const auto certificates = test_support::TestCertificates::create(dir.path() + "/certs");
  {
    const int port = freePort();
    ManagerProcess manager({"--headless"},
                           {{"QUILLMARK_DATA_DIR", dir.path() + "/data"},
                            {"QUILLMARK_PORT", std::to_string(port)},
                            {"QUILLMARK_HOST", "0.0.0.0"},
                            {"QUILLMARK_TLS_CERT", certificates.certFile},
                            {"QUILLMARK_TLS_KEY", certificates.keyFile}},
                           dir.path() + "/stderr.txt");
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(certificates.caFile.c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(1);
    bool healthy = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls by hand because waitForHealth speaks plain HTTP.
    while (!healthy && std::chrono::steady_clock::now() < deadline) {
      const auto res = client.Get("/api/v1/health");
      healthy = res && res->status == 200;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(healthy) << manager.stderrText();
    // The start-up log names the HTTPS address it listens on.
    EXPECT_NE(manager.stderrText().find("https://0.0.0.0:"), std::string::npos)
        << manager.stderrText();
    httplib::Client plain("127.0.0.1", port);
    plain.set_connection_timeout(1);
    plain.set_read_timeout(5);
    // A plain request to the HTTPS port must get no response at all; the read timeout bounds the
    // wait to 5 s.
    EXPECT_FALSE(plain.Get("/api/v1/health")) << "plain HTTP answered on the HTTPS port";
    manager.signal(SIGTERM);
    EXPECT_EQ(manager.waitForExit(5s), 0) << manager.stderrText();
  }
  {
    // The same exposed host without a certificate and without the allow setting must exit with 2
    // and one line naming QUILLMARK_ALLOW_PLAIN_HTTP.
    ManagerProcess manager({"--headless"},
                           {{"QUILLMARK_DATA_DIR", dir.path() + "/data"},
                            {"QUILLMARK_PORT", std::to_string(freePort())},
                            {"QUILLMARK_HOST", "0.0.0.0"}},
                           dir.path() + "/stderr.txt");
    EXPECT_EQ(manager.waitForExit(5s), 2);
    const std::string log = manager.stderrText();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("QUILLMARK_ALLOW_PLAIN_HTTP"), std::string::npos) << log;
  }
  {
    const int port = freePort();
    // With QUILLMARK_ALLOW_PLAIN_HTTP set, the exposed host serves plain HTTP, and waitForHealth
    // can reach it on 127.0.0.1.
    ManagerProcess manager({"--headless"},
                           {{"QUILLMARK_DATA_DIR", dir.path() + "/data"},
                            {"QUILLMARK_PORT", std::to_string(port)},
                            {"QUILLMARK_HOST", "0.0.0.0"},
                            {"QUILLMARK_ALLOW_PLAIN_HTTP", "1"}},
                           dir.path() + "/stderr.txt");
    ASSERT_TRUE(waitForHealth(port)) << manager.stderrText();
    manager.signal(SIGTERM);
    EXPECT_EQ(manager.waitForExit(5s), 0) << manager.stderrText();
  }
}

} // namespace
