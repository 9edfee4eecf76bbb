// Stopping an ingestion: a stop asked for in the middle of a chunk ends it a
// few lines later with what was parsed written, and a manager signalled in
// the middle of a large first ingestion ends cleanly and, started again,
// reaches the totals of a run that was never interrupted.

#include "claude_sessions.h"
#include "manager/collectors/batch_writer.h"
#include "manager/collectors/file_ingestor.h"
#include "manager/collectors/in_flight.h"
#include "manager/collectors/log_parser.h"
#include "manager/sql/connection.h"
#include "manager/sql/sqlite_connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/store/statement_cache.h"
#include "manager_process.h"
#include "test_env.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using manager::collectors::FileCursor;
using manager::collectors::FileIngestor;

// Remembers the lines it is given; asks the reading to stop at line `stopAt`.
class StoppingParser final : public manager::collectors::LogParser {
public:
  StoppingParser(std::atomic<bool>& stop, std::size_t stopAt) : stop_(stop), stopAt_(stopAt) {}
  void parse(const manager::collectors::SourceFile&, std::string_view record,
             const std::string& key, manager::collectors::IngestionBatch&) override {
    lines.emplace_back(record);
    keys.push_back(key);
    if (lines.size() == stopAt_) {
      stop_ = true;
    }
  }
  std::vector<std::string> lines;
  std::vector<std::string> keys;

private:
  std::atomic<bool>& stop_;
  std::size_t stopAt_;
};

// Reads `path` from `stored` in one transaction, chunk after chunk, while
// `stop` stays false; the position it got to.
FileIngestor::Position readFrom(manager::store::Database& db, const std::string& path,
                                const FileCursor& stored, manager::collectors::LogParser& parser,
                                std::atomic<bool>& stop) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  std::vector<char> buffer;
  FileIngestor::Position position;
  db.read([&](manager::sql::Connection& connection) {
    manager::store::StatementCache reader(connection);
    manager::collectors::InFlight inFlight;
    manager::collectors::BatchWriter writer(db);
    FileIngestor ingestor("CLAUDE_CODE", std::nullopt,
                          {path, &parser, stored, FileCursor::of(info)}, buffer,
                          manager::collectors::LineHash::of(connection));
    EXPECT_TRUE(ingestor.open());
    inFlight.begin(1);
    while (!stop && ingestor.readChunk(reader, inFlight, writer, 1, 0, &stop)) {
    }
    writer.commit(1);
    const auto report = writer.collect(true);
    EXPECT_FALSE(report.failure.has_value());
    position = ingestor.position();
  });
  return position;
}

TEST(IngestionStop, AStopInTheMiddleOfAChunkEndsItAtALineAndTheRestFollowsNextTime) {
  const manager_test::TempDir dir;
  manager::store::Database db(dir.path() + "/store.db");
  const std::string path = dir.path() + "/log.jsonl";
  constexpr std::size_t kLines = 10 * FileIngestor::kStopCheckLines;
  {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < kLines; ++i) {
      out << R"({"n":)" << i << "}\n";
    }
  }
  // Read without a stop: the whole file is one chunk.
  std::atomic<bool> never{false};
  StoppingParser whole(never, kLines + 1);
  const FileIngestor::Position all = readFrom(db, path, {}, whole, never);
  ASSERT_EQ(whole.lines.size(), kLines);
  EXPECT_EQ(all.cursor.offset, static_cast<std::int64_t>(fs::file_size(path)));

  // Asked to stop at the 1500th line: the chunk ends by the next check.
  std::atomic<bool> stop{false};
  StoppingParser first(stop, 1500);
  const FileIngestor::Position part = readFrom(db, path, {}, first, stop);
  EXPECT_EQ(first.lines.size(), 2 * FileIngestor::kStopCheckLines - 1);
  EXPECT_EQ(part.result.linesRead, static_cast<std::int64_t>(first.lines.size()));
  std::int64_t bytes = 0;
  for (const std::string& line : first.lines) {
    bytes += static_cast<std::int64_t>(line.size()) + 1;
  }
  EXPECT_EQ(part.cursor.offset, bytes) << "the position follows the last line parsed";
  // Stored so, the file does not look read to the next poll; read to its end, it does.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const auto looksUnchanged = [&](const FileCursor& stored) {
    return manager::collectors::LogFile{path, &first, stored, FileCursor::of(info)}.unchanged();
  };
  EXPECT_FALSE(looksUnchanged(part.cursor));
  EXPECT_TRUE(looksUnchanged(all.cursor));

  // Next time the rest is read from there, with the same keys as one read.
  std::atomic<bool> later{false};
  StoppingParser rest(later, kLines + 1);
  const FileIngestor::Position end = readFrom(db, path, part.cursor, rest, later);
  std::vector<std::string> lines = first.lines;
  lines.insert(lines.end(), rest.lines.begin(), rest.lines.end());
  std::vector<std::string> keys = first.keys;
  keys.insert(keys.end(), rest.keys.begin(), rest.keys.end());
  EXPECT_EQ(lines, whole.lines);
  EXPECT_EQ(keys, whole.keys);
  EXPECT_EQ(end.cursor.offset, all.cursor.offset);
  EXPECT_EQ(end.cursor.chain, all.cursor.chain);
  EXPECT_TRUE(looksUnchanged(end.cursor));
}

// The store's figures apart from what the status evaluation adds (the idle
// end of a session), which depends on when the last poll ran.
std::string storedTotals(const std::string& dbPath) {
  manager::sql::SqliteConnection db(
      std::make_unique<SQLite::Database>(dbPath, SQLite::OPEN_READONLY));
  manager::sql::Statement q(db, R"sql(
    SELECT (SELECT COUNT(*) FROM tasks) || ' tasks, ' ||
           COUNT(*) || ' events, ' ||
           COALESCE(SUM(input_tokens + cache_write_tokens + cache_read_tokens), 0) || ' in, ' ||
           COALESCE(SUM(output_tokens), 0) || ' out, ' ||
           COALESCE(SUM(is_retry_signal), 0) || ' retries'
    FROM events WHERE source_key <> 'idle-end')sql");
  q.executeStep();
  return q.getColumn(0).getString();
}

long long filesReadToTheEnd(const std::string& dbPath) {
  manager::sql::SqliteConnection db(
      std::make_unique<SQLite::Database>(dbPath, SQLite::OPEN_READONLY));
  return db.execAndGet("SELECT COUNT(*) FROM ingestion_state WHERE byte_offset = file_size")
      .getInt64();
}

bool healthy(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto res = client.Get("/api/v1/health"); res && res->status == 200) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(IngestionStop, ASignalledFirstIngestionEndsCleanlyAndGoesOnAtTheNextStart) {
  const manager_test::TempDir dir;
  const std::string logs = dir.path() + "/logs";
  // Files of about 12 MB: longer than a chunk, so a stop can fall between
  // two chunks of a file as well as inside one.
  constexpr int kSessions = 5;
  manager_test::writeClaudeSessions(logs, 1, kSessions, 18000);
  // The figures of a reading that was never interrupted.
  {
    manager::store::Database reference(dir.path() + "/reference.db");
    manager_test::ingestClaudeSessions(reference, logs);
  }
  const std::string expected = storedTotals(dir.path() + "/reference.db");

  const std::string data = dir.path() + "/data";
  const std::string store = data + "/quillmark-lite.db";
  const auto start = [&](int port) {
    return std::make_unique<manager_test::ManagerProcess>(
        std::vector<std::string>{"--headless"},
        std::map<std::string, std::string>{{"QUILLMARK_DATA_DIR", data},
                                           {"QUILLMARK_PORT", std::to_string(port)},
                                           {"QUILLMARK_CLAUDE_PATHS", logs},
                                           {"QUILLMARK_COLLECTOR_INTERVAL_MS", "200"}},
        dir.path() + "/stderr.txt");
  };
  {
    const int port = manager_test::freePort();
    const auto manager = start(port);
    ASSERT_TRUE(healthy(port)) << manager->stderrText();
    std::this_thread::sleep_for(500ms); // well into the first reading
    manager->signal(SIGTERM);
    // How soon it ends is measured by bench/collector_stop_time.sh; this
    // bound only keeps a hang from stalling the suite.
    EXPECT_EQ(manager->waitForExit(30s), 0) << manager->stderrText();
    EXPECT_NE(manager->stderrText().find("stopped"), std::string::npos);
  }
  const std::string interrupted = storedTotals(store);
  ASSERT_NE(interrupted, expected) << "the reading ended before the signal came";

  {
    const int port = manager_test::freePort();
    const auto manager = start(port);
    ASSERT_TRUE(healthy(port)) << manager->stderrText();
    // Given up only when the reading makes no progress for a minute: a
    // sanitized build on a loaded machine reads far slower than 120 s allow.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string seen = storedTotals(store);
    while (filesReadToTheEnd(store) < kSessions && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(500ms);
      if (std::string now = storedTotals(store); now != seen) {
        seen = std::move(now);
        deadline = std::chrono::steady_clock::now() + 60s;
      }
    }
    ASSERT_EQ(filesReadToTheEnd(store), kSessions)
        << "the restart stopped reading at " << storedTotals(store) << "\n"
        << manager->stderrText();
    manager->signal(SIGTERM);
    EXPECT_EQ(manager->waitForExit(30s), 0) << manager->stderrText();
  }
  EXPECT_EQ(storedTotals(store), expected) << "interrupted at " << interrupted;
}

} // namespace
