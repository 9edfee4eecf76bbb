// A pass over many files parses the next transaction while the writer commits
// the last. Whatever the size of its transactions, it stores what one big
// transaction stores; and a file that fails, to parse or to write, is left for
// the next poll while every other file is read once.

#include "manager/collectors/batch_writer.h"
#include "manager/collectors/collector_parsers.h"
#include "manager/collectors/ingestion_pass.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/store/records.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/store/store_writer.h"
#include "manager/util/fnv1a.h"
#include "manager/util/logger.h"
#include "manager/util/word_hash.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using manager::collectors::BatchWriter;
using manager::collectors::CollectorParsers;
using manager::collectors::IngestionPass;
using manager::collectors::IngestResult;
using manager::store::Database;

constexpr int kSessions = 6;
constexpr int kResponses = 40;

std::string sessionId(int session) {
  return "33333333-aaaa-4bbb-8ccc-" + std::string(11, '0') + std::to_string(session);
}

std::string taskId(int session) {
  return "CLAUDE_CODE:" + sessionId(session);
}

// One response of `session`, with the message id `message`: a response a
// resumed session copied from another file carries the same ids.
std::string response(int session, const std::string& message, int outputTokens) {
  return R"({"type":"assistant","uuid":")" + std::to_string(session) + "-" + message +
         R"(","timestamp":"2026-08-02T10:00:00Z","requestId":"req_)" + message +
         R"(","sessionId":")" + sessionId(session) + R"(","message":{"id":"msg_)" + message +
         R"(","model":"claude-sonnet-4-5","role":"assistant","content":[],)" +
         R"("usage":{"input_tokens":3,"output_tokens":)" + std::to_string(outputTokens) + "}}}\n";
}

// "s<session>r<response>" (built by appending: g++ 12 misreads `"s" + std::to_string(…)`).
std::string messageId(int session, int responseIndex) {
  std::string id = "s";
  id += std::to_string(session);
  id += 'r';
  id += std::to_string(responseIndex);
  return id;
}

void append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

// Several sessions in one project; each but the first also holds a copy of
// its predecessor's first response, which counts once, in the older file.
class Corpus {
public:
  explicit Corpus(const std::string& folder) : project_(folder + "/-w-app") {
    fs::create_directories(project_);
    for (int s = 0; s < kSessions; ++s) {
      std::string text;
      if (s > 0) {
        text += response(s, messageId(s - 1, 0), 100 + (s - 1));
      }
      for (int r = 0; r < kResponses; ++r) {
        text += response(s, messageId(s, r), 100 + s);
      }
      append(path(s), text);
    }
  }
  [[nodiscard]] std::string path(int session) const {
    return project_ + "/" + sessionId(session) + ".jsonl";
  }
  // A new response at the end of every file.
  void grow(const std::string& tag) const {
    for (int s = 0; s < kSessions; ++s) {
      append(path(s), response(s, tag + std::to_string(s), 1000));
    }
  }

private:
  std::string project_;
};

struct PassOutcome {
  std::map<std::string, std::string> errors; // file -> error
  std::int64_t events = 0;
  std::int64_t bytesRead = 0;
};

PassOutcome ingest(Database& db, const std::string& folder, std::int64_t transactionBytes,
                   const std::optional<std::string>& agentId = std::nullopt) {
  IngestionPass pass(db, agentId, nullptr);
  pass.setTransactionBytes(transactionBytes);
  pass.addCollector("CLAUDE_CODE",
                    std::make_shared<CollectorParsers>("CLAUDE_CODE", "*.jsonl", "jsonl"),
                    {folder});
  PassOutcome outcome;
  pass.run(
      nullptr,
      [&](const std::string&, const std::string& path, const IngestResult&,
          const std::optional<std::string>& error) {
        if (error) {
          outcome.errors[path] = *error;
        }
      },
      nullptr);
  outcome.events = pass.progress().events;
  outcome.bytesRead = pass.progress().bytesTotal;
  return outcome;
}

std::string joined(const std::map<std::string, std::string>& errors) {
  std::string text;
  for (const auto& [path, error] : errors) {
    text += path + ": " + error + "\n";
  }
  return text;
}

long long scalar(Database& db, const std::string& sql) {
  long long value = 0;
  db.read([&](manager::sql::Connection& c) { value = c.execAndGet(sql).getInt64(); });
  return value;
}

long long outputTokens(Database& db, int session) {
  return scalar(db, "SELECT output_tokens FROM tasks WHERE id = '" + taskId(session) + "'");
}

long long storedOffset(Database& db, const std::string& path) {
  return scalar(db, "SELECT byte_offset FROM ingestion_state WHERE file_path = '" + path + "'");
}

// Every task's figures, and every event's kind and tokens, in a stable order.
std::vector<std::string> contents(Database& db) {
  std::vector<std::string> rows;
  db.read([&](manager::sql::Connection& c) {
    manager::sql::Statement tasks(c,
                                  "SELECT id, input_tokens, output_tokens, retry_count FROM tasks "
                                  "ORDER BY id");
    while (tasks.executeStep()) {
      rows.push_back(tasks.getColumn(0).getString() + " " + tasks.getColumn(1).getString() + " " +
                     tasks.getColumn(2).getString() + " " + tasks.getColumn(3).getString());
    }
    manager::sql::Statement events(c, "SELECT task_id, event_type, occurred_ms, input_tokens, "
                                      "output_tokens FROM events ORDER BY task_id, occurred_ms, "
                                      "event_type, output_tokens");
    while (events.executeStep()) {
      std::string row;
      for (int i = 0; i < 5; ++i) {
        row += events.getColumn(i).getString() + " ";
      }
      rows.push_back(row);
    }
  });
  return rows;
}

std::vector<std::string> aggregateDifferences(Database& db) {
  std::vector<std::string> found;
  db.read([&](manager::sql::Connection& c) {
    found = manager::store::RollupMaintainer::differences(c);
  });
  return found;
}

class IngestionPassTest : public ::testing::Test {
protected:
  void SetUp() override { manager::util::Logger::setQuiet(true); }
  manager_test::TempDir dir_;
};

TEST_F(IngestionPassTest, ManySmallTransactionsStoreWhatOneLargeOneStores) {
  const std::string logs = dir_.path() + "/logs";
  const Corpus corpus(logs);
  Database large(manager_test::storeLocation(dir_.path() + "/large.db"));
  Database small(manager_test::storeLocation(dir_.path() + "/small.db"));

  const PassOutcome one = ingest(large, logs, IngestionPass::kTransactionBytes);
  // A byte per transaction: every chunk commits on its own, and the next
  // file is parsed while it does, before the store holds the response the
  // next file copied.
  const PassOutcome many = ingest(small, logs, 1);

  EXPECT_TRUE(one.errors.empty());
  EXPECT_TRUE(many.errors.empty());
  EXPECT_EQ(many.events, one.events);
  EXPECT_EQ(contents(small), contents(large));
  for (int s = 0; s < kSessions; ++s) {
    EXPECT_EQ(outputTokens(small, s), kResponses * (100 + s)) << "copies count once, in " << s - 1;
  }
  EXPECT_EQ(aggregateDifferences(small), std::vector<std::string>{});
  EXPECT_EQ(scalar(small, "SELECT COUNT(*) FROM ingestion_state WHERE byte_offset <> file_size"),
            0);
}

// A FIFO put in a file's place between the listing and the reading would
// hold open() until something wrote to it, and the collectors with it: it is
// reported as unreadable and every other file is read.
TEST_F(IngestionPassTest, AFifoSwappedInAfterTheListingNeitherHangsNorStopsThePass) {
  const std::string logs = dir_.path() + "/logs";
  const Corpus corpus(logs);
  Database db(manager_test::storeLocation(dir_.path() + "/q.db"));
  IngestionPass pass(db, std::nullopt, nullptr);
  pass.addCollector("CLAUDE_CODE",
                    std::make_shared<CollectorParsers>("CLAUDE_CODE", "*.jsonl", "jsonl"), {logs});
  const std::string swapped = corpus.path(kSessions - 1);
  ASSERT_EQ(::unlink(swapped.c_str()), 0);
  ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0);

  std::map<std::string, std::string> errors;
  auto done = std::async(std::launch::async, [&] {
    pass.run(
        nullptr,
        [&](const std::string&, const std::string& path, const IngestResult& result,
            const std::optional<std::string>& error) {
          if (error || result.unreadable) {
            errors[path] = error ? *error : *result.unreadable;
          }
        },
        nullptr);
  });
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the stuck open() return, so that the test ends and fails.
    const int writer = ::open(swapped.c_str(), O_WRONLY | O_NONBLOCK);
    done.wait();
    if (writer >= 0) {
      ::close(writer);
    }
    FAIL() << "the pass waited on the FIFO";
  }
  done.get();
  ASSERT_EQ(errors.size(), 1u) << joined(errors);
  EXPECT_EQ(errors.begin()->first, swapped);
  EXPECT_EQ(errors.begin()->second, "not a regular file");
  for (int s = 0; s + 1 < kSessions; ++s) {
    EXPECT_EQ(outputTokens(db, s), kResponses * (100 + s)) << s;
  }
}

// Machines sharing a store may each hold a file at the same path: each reads
// its own from where it stopped, and what two machines both read (here the
// same file, standing in for two) is stored once.
TEST_F(IngestionPassTest, EachMachineKeepsItsOwnFilePositions) {
  const std::string logs = dir_.path() + "/logs";
  const Corpus corpus(logs);
  std::int64_t corpusBytes = 0;
  for (int s = 0; s < kSessions; ++s) {
    corpusBytes += static_cast<std::int64_t>(fs::file_size(corpus.path(s)));
  }
  Database db(manager_test::storeLocation(dir_.path() + "/q.db"));
  for (const char* agent : {"agent-a", "agent-b"}) {
    manager::store::AgentRecord record;
    record.id = agent;
    record.name = agent;
    manager::store::StoreWriter(db).upsertAgent(record);
  }

  const PassOutcome first = ingest(db, logs, IngestionPass::kTransactionBytes, "agent-a");
  const std::vector<std::string> stored = contents(db);
  const PassOutcome other = ingest(db, logs, IngestionPass::kTransactionBytes, "agent-b");
  const PassOutcome again = ingest(db, logs, IngestionPass::kTransactionBytes, "agent-a");
  EXPECT_TRUE(first.errors.empty() && other.errors.empty() && again.errors.empty());
  EXPECT_EQ(first.bytesRead, corpusBytes);
  EXPECT_EQ(other.bytesRead, corpusBytes) << "another machine's position was taken";
  EXPECT_EQ(again.bytesRead, 0);
  EXPECT_EQ(contents(db), stored);

  corpus.grow("late");
  const PassOutcome grown = ingest(db, logs, IngestionPass::kTransactionBytes, "agent-b");
  EXPECT_GT(grown.bytesRead, 0);
  EXPECT_LT(grown.bytesRead, corpusBytes / 10) << "only what was appended is read";
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM ingestion_state"), 2 * kSessions);
  EXPECT_EQ(aggregateDifferences(db), std::vector<std::string>{});
}

// How a file comes to fail, and how it is mended.
// A file's chain is folded from its lines with the store's line hash, and
// the word hash gives the values stores already hold.
TEST_F(IngestionPassTest, FilesAreChainedWithTheStoresLineHash) {
  // Values of an independent reading of the same definition.
  EXPECT_EQ(manager::util::wordHash64("", 1), 0xC03E11D8F670C18EULL);
  EXPECT_EQ(manager::util::wordHash64("{\"type\":\"user\"}", 14695981039346656037ULL),
            0x9B3F1FC942C208C0ULL);
  EXPECT_EQ(manager::util::wordHash64("12345678", 7), 0xA5E784FF73182131ULL);
  EXPECT_EQ(manager::util::wordHash64(
                "na\xC3\xAFve \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text!", 5),
            0xC2E05888F2CB5761ULL);

  const std::string folder = dir_.path() + "/projects";
  const Corpus corpus(folder);
  using Hash = std::uint64_t (*)(std::string_view, std::uint64_t);
  const std::pair<const char*, Hash> kinds[] = {
      {"fnv1a", [](std::string_view t, std::uint64_t s) { return manager::util::fnv1a64(t, s); }},
      {"words",
       [](std::string_view t, std::uint64_t s) { return manager::util::wordHash64(t, s); }},
  };
  for (const auto& [name, hash] : kinds) {
    Database db(manager_test::storeLocation(dir_.path() + "/" + name + ".db"));
    db.write([&name](manager::sql::Connection& c) {
      c.exec("UPDATE store_meta SET value = '" + std::string(name) + "' WHERE key = 'line_hash'");
    });
    ASSERT_TRUE(ingest(db, folder, 1 << 20).errors.empty()) << name;
    std::ifstream in(corpus.path(1), std::ios::binary);
    std::uint64_t chain = 14695981039346656037ULL;
    for (std::string line; std::getline(in, line);) {
      chain = hash(line, chain) * 31 + 1;
    }
    EXPECT_EQ(static_cast<std::uint64_t>(scalar(db, "SELECT line_chain FROM ingestion_state "
                                                    "WHERE file_path = '" +
                                                        corpus.path(1) + "'")),
              chain)
        << name;
  }
}

struct Fault {
  const char* name;
  std::function<void(manager::sql::Connection&, const std::string& task)> inject;
  std::function<void(manager::sql::Connection&, const std::string& task)> mend;
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

class IngestionPassFaultTest : public IngestionPassTest,
                               public ::testing::WithParamInterface<Fault> {};

TEST_P(IngestionPassFaultTest, AFailingFileIsLeftForTheNextPollAndEveryOtherIsReadOnce) {
  const std::string logs = dir_.path() + "/logs";
  const Corpus corpus(logs);
  Database db(manager_test::storeLocation(dir_.path() + "/store.db"));
  ASSERT_TRUE(ingest(db, logs, 1).errors.empty());
  std::vector<long long> before;
  for (int s = 0; s < kSessions; ++s) {
    before.push_back(outputTokens(db, s));
  }

  constexpr int kFailing = 3; // files before it committed, files after it were parsed
  const std::string failingPath = corpus.path(kFailing);
  const long long failingOffset = storedOffset(db, failingPath);
  corpus.grow("late");
  db.write([&](manager::sql::Connection& c) { GetParam().inject(c, taskId(kFailing)); });

  const PassOutcome failed = ingest(db, logs, 1);
  ASSERT_EQ(failed.errors.size(), 1u) << joined(failed.errors);
  EXPECT_EQ(failed.errors.begin()->first, failingPath);
  EXPECT_NE(failed.errors.begin()->second.find("reading " + failingPath), std::string::npos)
      << failed.errors.begin()->second;
  for (int s = 0; s < kSessions; ++s) {
    EXPECT_EQ(outputTokens(db, s), before[s] + (s == kFailing ? 0 : 1000)) << "session " << s;
  }
  EXPECT_EQ(storedOffset(db, failingPath), failingOffset);
  EXPECT_EQ(aggregateDifferences(db), std::vector<std::string>{});

  db.write([&](manager::sql::Connection& c) { GetParam().mend(c, taskId(kFailing)); });
  const PassOutcome mended = ingest(db, logs, 1);
  EXPECT_TRUE(mended.errors.empty());
  for (int s = 0; s < kSessions; ++s) {
    EXPECT_EQ(outputTokens(db, s), before[s] + 1000) << "session " << s;
  }
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM ingestion_state WHERE byte_offset <> file_size"), 0);
  EXPECT_EQ(aggregateDifferences(db), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IngestionPassFaultTest,
    ::testing::Values(
        // Its task's stored parser notes are damaged: parsing it throws.
        Fault{"Parse",
              [](manager::sql::Connection& c, const std::string& task) {
                c.exec("UPDATE collector_tasks SET parser_state = '{\"startMs\": \"soon\"}' "
                       "WHERE task_id = '" +
                       task + "'");
              },
              [](manager::sql::Connection& c, const std::string& task) {
                c.exec("UPDATE collector_tasks SET parser_state = '{}' WHERE task_id = '" + task +
                       "'");
              }},
        // The store refuses its events: writing it throws on the writer's thread.
        Fault{"Write",
              [](manager::sql::Connection& c, const std::string& task) {
                if (c.engine() == manager::sql::Engine::Sqlite) {
                  c.exec("CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.task_id = '" +
                         task + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
                  return;
                }
                c.exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "IF NEW.task_id = '" +
                       task +
                       "' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$; "
                       "CREATE TRIGGER refuse BEFORE INSERT ON events FOR EACH ROW "
                       "EXECUTE FUNCTION refuse()");
              },
              [](manager::sql::Connection& c, const std::string&) {
                c.exec(c.engine() == manager::sql::Engine::Sqlite
                           ? "DROP TRIGGER refuse"
                           : "DROP TRIGGER refuse ON events; DROP FUNCTION refuse()");
              }}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// The writer's queue holds batches up to a number of parsed bytes; a batch
// larger than that on its own (a chunk of one long log, a whole document)
// must still go through, in order, rather than wait for room that never comes.
TEST(BatchWriterTest, BatchesLargerThanTheQueueGoThroughInOrder) {
  const manager_test::TempDir dir;
  Database db(manager_test::storeLocation(dir.path() + "/q.db"));
  BatchWriter writer(db);
  std::vector<int> ran;
  for (int job = 0; job < 3; ++job) {
    writer.submit(1, 0, BatchWriter::kMaxQueuedBytes + 1,
                  [&ran, job](manager::store::StatementCache&, manager::store::RollupMaintainer&) {
                    ran.push_back(job);
                    return std::int64_t{job + 1};
                  });
  }
  writer.commit(1);
  const BatchWriter::Report report = writer.collect(true);
  EXPECT_FALSE(report.failure);
  ASSERT_EQ(report.committed.size(), 1U);
  EXPECT_EQ(report.committed[0].events, 6);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

} // namespace
