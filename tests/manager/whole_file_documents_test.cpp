// The documents that Cline and Continue rewrite whole: read again on every
// change without adding anything twice, keeping what a shorter or deleted
// file no longer holds, skipping broken ones without stopping; and which
// parser reads which file.

#include "collector_harness.h"
#include "manager/collectors/aider_history_parser.h"
#include "manager/collectors/claude_code_parser.h"
#include "manager/collectors/cline_parser.h"
#include "manager/collectors/collector_catalog.h"
#include "manager/collectors/collector_parsers.h"
#include "manager/collectors/continue_dev_data_parser.h"
#include "manager/collectors/continue_session_parser.h"
#include "manager/collectors/document_shape.h"
#include "manager/collectors/generic_jsonl_parser.h"
#include "manager/collectors/plaintext_parser.h"
#include "manager/collectors/tool_outcome.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/util/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

namespace {

using manager_test::CollectorHarness;
using OJson = nlohmann::ordered_json;
namespace fs = std::filesystem;

struct Document {
  const char* collector;
  const char* fixture;
  const char* file; // under the fixture
  const char* taskId;
  const char* messages; // JSON pointer to the array of messages
};

const Document kDocuments[] = {
    {"CLINE", "cline", "/tasks/1788256800000/ui_messages.json", "CLINE:1788256800000", ""},
    {"CLINE", "cline", "/sessions/sess-7f3a/sess-7f3a.messages.json", "CLINE:sess-7f3a",
     "/messages"},
    {"CONTINUE", "continue", "/sessions/0f6e2d5a-1111-4222-8333-444455556666.json",
     "CONTINUE:0f6e2d5a-1111-4222-8333-444455556666", "/history"}};

// Every collected event of a task (the collector's own idle end aside, which
// follows the status), as text, in key order.
std::vector<std::string> collected(CollectorHarness& h, const std::string& taskId) {
  std::vector<std::string> rows;
  h.db().read([&](manager::sql::Connection& db) {
    manager::sql::Statement q(db, R"sql(
      SELECT source_key || ' ' || event_type || ' ' || occurred_ms || ' ' || is_retry_signal
             || ' ' || payload
      FROM events WHERE task_id = ? AND source_key <> 'idle-end' ORDER BY source_key)sql");
    q.bind(1, taskId);
    while (q.executeStep()) {
      rows.push_back(q.getColumn(0).getString());
    }
  });
  return rows;
}

long long tokenEvents(CollectorHarness& h, const std::string& taskId) {
  long long n = 0;
  h.db().read([&](manager::sql::Connection& db) {
    manager::sql::Statement q(
        db, "SELECT COUNT(*) FROM events WHERE task_id = ? AND event_type = 'TOKEN_USAGE'");
    q.bind(1, taskId);
    q.executeStep();
    n = q.getColumn(0).getInt64();
  });
  return n;
}

TEST(WholeFileDocuments, RewrittenShrunkAndDeletedDocumentsKeepOneCopyOfTheHistory) {
  for (const Document& doc : kDocuments) {
    SCOPED_TRACE(doc.file);
    CollectorHarness h(doc.collector, doc.fixture);
    const std::string path = h.logs() + doc.file;
    const std::string whole = CollectorHarness::readAll(path);
    h.service().pollOnce();
    const std::vector<std::string> events = collected(h, doc.taskId);
    ASSERT_GT(events.size(), 5u);

    // The same bytes again, with a later time: nothing is parsed.
    CollectorHarness::rewrite(path, whole);
    EXPECT_EQ(h.service().pollOnce(), 0);
    // Replaced by a copy (another inode) laid out differently.
    const std::string tmp = path + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary);
      out << OJson::parse(whole).dump(3);
    }
    fs::rename(tmp, path);
    h.service().pollOnce();
    EXPECT_EQ(collected(h, doc.taskId), events);

    // The agent dropped the later half (a restored checkpoint, a cut
    // history): what was collected stays.
    OJson shorter = OJson::parse(whole);
    OJson& list = shorter.at(OJson::json_pointer(doc.messages));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2), list.end());
    CollectorHarness::rewrite(path, shorter.dump(1));
    h.service().pollOnce();
    EXPECT_EQ(collected(h, doc.taskId), events);

    // And the whole file again, then none at all.
    CollectorHarness::rewrite(path, whole, 2000);
    h.service().pollOnce();
    EXPECT_EQ(collected(h, doc.taskId), events);
    fs::remove(path);
    h.service().pollOnce();
    EXPECT_EQ(collected(h, doc.taskId), events);
    EXPECT_FALSE(h.service().status().lastError.has_value());
  }
}

TEST(WholeFileDocuments, BrokenDocumentsAreSkippedAndReadOnceWhole) {
  for (const Document& doc : kDocuments) {
    SCOPED_TRACE(doc.file);
    CollectorHarness reference(doc.collector, doc.fixture);
    reference.service().pollOnce();
    const std::vector<std::string> events = collected(reference, doc.taskId);
    const long long tokens = tokenEvents(reference, doc.taskId);
    const std::int64_t malformed = reference.service().status().malformedLines;
    // What the task's other files give (a sub-agent's messages beside a
    // session's): the broken document adds nothing to it.
    CollectorHarness without(doc.collector, doc.fixture);
    fs::remove(without.logs() + doc.file);
    without.service().pollOnce();
    const long long tokensWithout = tokenEvents(without, doc.taskId);
    ASSERT_LT(tokensWithout, tokens);
    const std::string whole = CollectorHarness::readAll(reference.logs() + doc.file);
    const std::string broken[] = {
        whole.substr(0, whole.size() / 2), // caught in the middle of a rewrite
        "",
        std::string("\x00\xff\xfe[\x01\"", 6),
        std::string(100000, '['),
        R"({"unexpected": "shape"})",
    };
    for (const std::string& content : broken) {
      SCOPED_TRACE(content.substr(0, 40));
      CollectorHarness h(doc.collector, doc.fixture);
      const std::string path = h.logs() + doc.file;
      CollectorHarness::rewrite(path, content);
      h.service().pollOnce();
      EXPECT_EQ(h.service().status().malformedLines, malformed + 1);
      EXPECT_FALSE(h.service().status().lastError.has_value());
      EXPECT_EQ(tokenEvents(h, doc.taskId), tokensWithout);
      // A broken document is not parsed again until it changes.
      h.service().pollOnce();
      EXPECT_EQ(h.service().status().malformedLines, malformed + 1);
      // Written whole, it gives what one read of the whole file gives.
      CollectorHarness::rewrite(path, whole, 2000);
      h.service().pollOnce();
      EXPECT_EQ(collected(h, doc.taskId), events);
      EXPECT_EQ(h.service().status().malformedLines, malformed + 1);
    }
  }
}

// A hostile document costs what was read of it until it broke a bound, not
// its size: thousands of opening brackets are refused at the first block, a
// flat array of too many tokens where the count runs over, a document larger
// than the limit unread. Each is counted and logged once, and read again only
// once it changed.
TEST(WholeFileDocuments, DocumentsBeyondTheBoundsAreRefusedEarlyAndOnce) {
  using manager::collectors::DocumentShape;
  constexpr std::int64_t kMiB = 1 << 20;
  std::string flat = "[";
  while (static_cast<std::int64_t>(flat.size()) < 2 * DocumentShape::kMaxTokens) {
    flat += "0,";
  }
  flat += "0]";
  struct Hostile {
    const char* what;
    std::string content;   // empty: a sparse file just over the size limit
    std::int64_t mostRead; // bytes read of it at most
  };
  const Hostile hostile[] = {
      {"deep", std::string(static_cast<std::size_t>(16 * kMiB), '['), kMiB},
      {"wide", flat, DocumentShape::kMaxTokens + kMiB},
      {"large", "", 0},
  };
  std::ostringstream log;
  manager::util::Logger::divert(&log);
  for (const Document& doc : kDocuments) {
    CollectorHarness without(doc.collector, doc.fixture);
    fs::remove(without.logs() + doc.file);
    without.service().pollOnce();
    const long long tokensWithout = tokenEvents(without, doc.taskId);
    for (const Hostile& bad : hostile) {
      SCOPED_TRACE(std::string(doc.file) + " " + bad.what);
      CollectorHarness h(doc.collector, doc.fixture);
      const std::string path = h.logs() + doc.file;
      const std::string whole = CollectorHarness::readAll(path);
      h.service().pollOnce();
      const std::vector<std::string> events = collected(h, doc.taskId);
      const manager::collectors::CollectorStatus before = h.service().status();
      if (bad.content.empty()) {
        fs::resize_file(path, DocumentShape::kMaxBytes + 1);
      } else {
        CollectorHarness::rewrite(path, bad.content);
      }
      manager::util::Logger::setQuiet(false);
      log.str("");
      h.service().pollOnce();
      const manager::collectors::CollectorStatus refused = h.service().status();
      EXPECT_EQ(refused.malformedLines, before.malformedLines + 1);
      EXPECT_LE(refused.bytesRead - before.bytesRead, bad.mostRead);
      EXPECT_FALSE(refused.lastError.has_value());
      EXPECT_EQ(collected(h, doc.taskId), events) << "what was collected stays";
      // Unchanged: neither read nor logged again.
      h.service().pollOnce();
      h.service().pollOnce();
      manager::util::Logger::setQuiet(true);
      EXPECT_EQ(h.service().status().malformedLines, refused.malformedLines);
      EXPECT_EQ(h.service().status().bytesRead, refused.bytesRead);
      std::size_t lines = 0;
      for (std::size_t at = log.str().find(path); at != std::string::npos;
           at = log.str().find(path, at + 1)) {
        ++lines;
      }
      EXPECT_EQ(lines, 1u) << log.str();
      // Written whole again, it is read.
      CollectorHarness::rewrite(path, whole, 3000);
      h.service().pollOnce();
      EXPECT_EQ(collected(h, doc.taskId), events);
      EXPECT_GT(tokenEvents(h, doc.taskId), tokensWithout);
    }
  }
  manager::util::Logger::divert(nullptr);
}

// Which parser reads a file: the tools' documents by name, whatever the
// settings; other files by the pattern, as the format says.
TEST(CollectorParsers, DocumentsByNameOtherFilesByPatternAndFormat) {
  using namespace manager::collectors;
  enum Kind { None, Claude, Cline, ContinueSession, ContinueDevData, Generic, Plain, Aider };
  const auto kindOf = [](const LogParser* p) {
    if (p == nullptr)
      return None;
    if (dynamic_cast<const ClaudeCodeParser*>(p) != nullptr)
      return Claude;
    if (dynamic_cast<const ClineParser*>(p) != nullptr)
      return Cline;
    if (dynamic_cast<const ContinueSessionParser*>(p) != nullptr)
      return ContinueSession;
    if (dynamic_cast<const ContinueDevDataParser*>(p) != nullptr)
      return ContinueDevData;
    if (dynamic_cast<const GenericJsonlParser*>(p) != nullptr)
      return Generic;
    if (dynamic_cast<const PlaintextParser*>(p) != nullptr)
      return Plain;
    if (dynamic_cast<const AiderHistoryParser*>(p) != nullptr)
      return Aider;
    return None;
  };
  struct Case {
    const char* collector;
    const char* pattern;
    const char* format;
    const char* path;
    Kind expected;
  };
  const Case cases[] = {
      {"CLINE", "*.jsonl", "jsonl", "/g/tasks/17/ui_messages.json", Cline},
      {"CLINE", "*.log", "plaintext", "/g/tasks/17/ui_messages.json", Cline},
      {"CLINE", "*.jsonl", "jsonl", "/g/tasks/17/task_metadata.json", Cline},
      {"CLINE", "*.json", "jsonl", "/g/tasks/17/api_conversation_history.json", Generic},
      {"CLINE", "*.jsonl", "jsonl", "/g/tasks/17/api_conversation_history.json", None},
      {"CLINE", "*.jsonl", "jsonl", "/c/sessions/s1/s1.json", Cline},
      {"CLINE", "*.jsonl", "jsonl", "/c/sessions/s1/s1.messages.json", Cline},
      {"CLINE", "*.jsonl", "jsonl", "/c/sessions/s1/agent-2.messages.json", Cline},
      {"CLINE", "*.jsonl", "jsonl", "/c/sessions/s1/s1.compaction.json", None},
      {"CLINE", "*.jsonl", "jsonl", "/c/logs/run.jsonl", Generic},
      {"CONTINUE", "*.jsonl", "jsonl", "/h/.continue/sessions/abc.json", ContinueSession},
      {"CONTINUE", "*.jsonl", "plaintext", "/h/.continue/sessions/abc.json", ContinueSession},
      {"CONTINUE", "*.json", "jsonl", "/h/.continue/sessions/sessions.json", ContinueDevData},
      {"CONTINUE", "*.jsonl", "jsonl", "/h/.continue/sessions/sessions.json", None},
      {"CONTINUE", "*.jsonl", "jsonl", "/h/.continue/config.json", None},
      {"CONTINUE", "*.jsonl", "jsonl", "/h/.continue/dev_data/0.2.0/toolUsage.jsonl",
       ContinueDevData},
      {"CONTINUE", "*.jsonl", "plaintext", "/h/.continue/dev_data/0.2.0/toolUsage.jsonl", Plain},
      {"CLAUDE_CODE", "*.jsonl", "jsonl", "/p/-w/s.jsonl", Claude},
      {"CLAUDE_CODE", "*.jsonl", "jsonl", "/p/tasks/17/ui_messages.json", None},
      {"CURSOR", "*.jsonl", "jsonl", "/c/sessions/abc.json", None},
      {"AIDER", ".aider.chat.history.md", "plaintext", "/r/.aider.chat.history.md", Aider},
      {"WARP", "*.log", "plaintext", "/w/warp.log", Plain},
  };
  for (const Case& c : cases) {
    const CollectorParsers parsers(c.collector, c.pattern, c.format);
    EXPECT_EQ(kindOf(parsers.parserFor(c.path)), c.expected)
        << c.collector << " " << c.pattern << " " << c.format << " " << c.path;
  }
}

TEST(CollectorCatalog, ContinueIsWatchedForSessionsAndDevData) {
  using manager::collectors::CollectorCatalog;
  const auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") {
      return "/home/u";
    }
    return std::nullopt;
  };
  EXPECT_EQ(CollectorCatalog::defaultFolders("CONTINUE", lookup),
            (std::vector<std::string>{"/home/u/.continue/dev_data", "/home/u/.continue/sessions"}));
  const auto moved = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") {
      return "/home/u";
    }
    if (name == "CONTINUE_GLOBAL_DIR") {
      return "/data/continue";
    }
    return std::nullopt;
  };
  EXPECT_EQ(CollectorCatalog::defaultFolders("CONTINUE", moved),
            (std::vector<std::string>{"/data/continue/dev_data", "/data/continue/sessions"}));
}

TEST(ToolOutcome, TestRunsThatReportFailures) {
  using manager::collectors::ToolOutcome;
  const std::pair<const char*, bool> cases[] = {
      {"FAIL src/export.test.ts", true},
      {"PASS a\nFAIL src/b.test.ts\n", true},
      {"Tests:       1 failed, 3 passed, 4 total", true},
      {"--- FAIL: TestLogin (0.00s)", true},
      {"test result: FAILED. 3 passed; 1 failed", true},
      {"50% tests passed, 1 tests failed out of 2", true},
      {"=== 2 failed, 10 passed in 0.31s ===", true},
      {"  3 passing\n  1 failing", true},
      {"100% tests passed, 0 tests failed out of 12", false},
      {"Tests:       4 passed, 4 total", false},
      {"  3 passing\n  0 failing", false},
      {"=== 12 passed in 0.20s ===", false},
      {"no tests failed", false},
      {"", false}};
  for (const auto& [output, expected] : cases) {
    EXPECT_EQ(ToolOutcome::reportsTestFailure(output), expected) << output;
  }
}

} // namespace
