// The Claude Code collector against hand-written transcripts in the
// documented format (tests/manager/fixtures/claude), through the real store.

#include "collector_harness.h"
#include "manager/collectors/claude_code_parser.h"
#include "manager/collectors/collector_service.h"
#include "manager/util/timestamps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using manager_test::CollectorHarness;
namespace fs = std::filesystem;

const std::string kMain = "CLAUDE_CODE:11111111-aaaa-4bbb-8ccc-000000000001";
const std::string kOther = "CLAUDE_CODE:22222222-aaaa-4bbb-8ccc-000000000002";
const std::string kMainFile = "/-w-app/11111111-aaaa-4bbb-8ccc-000000000001.jsonl";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writeAll(const std::string& path, const std::string& text, bool append = false) {
  std::ofstream out(path, append ? std::ios::binary | std::ios::app : std::ios::binary);
  out << text;
}

// What the fixture holds, counted by hand: seven API responses (the first one
// logged on two lines with growing usage, one line appended again, one
// response of the sub-agent; its zero-usage response is not counted).
struct Totals {
  long long input; // fresh input + cache writes + cache reads
  long long output;
};
constexpr Totals kMainTotals{31 + 1000 + 16100, 441};

void expectMainSession(CollectorHarness& h) {
  const auto task = h.task(kMain);
  EXPECT_EQ(task["title"], "Make the parser accept CRLF line endings");
  EXPECT_EQ(task["project_root"], "/w/app");
  EXPECT_EQ(task["repo_name"], "app");
  EXPECT_EQ(task["git_branch"], "main");
  EXPECT_EQ(task["source_tool"], "CLAUDE_CODE");
  EXPECT_EQ(task["input_tokens"], kMainTotals.input);
  EXPECT_EQ(task["output_tokens"], kMainTotals.output);
  // The second edit of parser.cpp after the failing ctest, the test failure,
  // and the rejected edit.
  EXPECT_EQ(task["retry_count"], 3);
  EXPECT_EQ(task["started_at"], "2026-08-01T10:00:00.000Z");

  const std::map<std::string, int> expected{
      {"SESSION_START", 1}, {"TOKEN_USAGE", 7}, {"EDIT", 2},     {"TEST_FAIL", 1},
      {"DIFF_REJECTED", 1}, {"INTERRUPTED", 1}, {"SUBAGENT", 1}, {"COMPACTION", 1},
      {"TOOL_USAGE", 2},    {"SESSION_END", 1}};
  EXPECT_EQ(h.eventCounts(kMain), expected);

  std::map<std::string, nlohmann::ordered_json> firstOfType;
  std::vector<bool> editRetries;
  for (const auto& event : task["timeline"]) {
    const std::string type = event["eventType"];
    firstOfType.emplace(type, event);
    if (type == "EDIT") {
      editRetries.push_back(event["isRetrySignal"].get<bool>());
      EXPECT_EQ(event["payload"]["file"], "/w/app/src/parser.cpp");
    }
  }
  EXPECT_EQ(editRetries, (std::vector<bool>{false, true}));
  EXPECT_EQ(firstOfType["SESSION_START"]["payload"]["initialQuery"],
            "Make the parser accept CRLF line endings\nand add a test");
  EXPECT_EQ(firstOfType["TEST_FAIL"]["payload"]["test"], "ctest --output-on-failure");
  EXPECT_NE(firstOfType["TEST_FAIL"]["payload"]["error"].get<std::string>().find("2 tests failed"),
            std::string::npos);
  EXPECT_TRUE(firstOfType["DIFF_REJECTED"]["isRetrySignal"].get<bool>());
  EXPECT_EQ(firstOfType["SUBAGENT"]["payload"]["name"], "code-reviewer");
  EXPECT_EQ(firstOfType["COMPACTION"]["payload"]["summary"],
            "This session is being continued from a previous conversation. Summary: the parser "
            "now handles CRLF.");
  // First API response: two lines, counted once with the larger output.
  const auto& usage = firstOfType["TOKEN_USAGE"]["payload"];
  EXPECT_EQ(usage["model"], "claude-sonnet-4-5");
  EXPECT_EQ(usage["inputTokens"], 3);
  EXPECT_EQ(usage["outputTokens"], 41);
  EXPECT_EQ(usage["cacheWriteTokens"], 900);
  EXPECT_EQ(usage["cacheReadTokens"], 2000);
  // Turn one ran ctest and read one file; turn two's command ran in the sub-agent.
  EXPECT_EQ(firstOfType["TOOL_USAGE"]["payload"]["runCommands"], 1);
  EXPECT_EQ(firstOfType["TOOL_USAGE"]["payload"]["readFiles"], 1);
  // The last turn ended cleanly long ago.
  EXPECT_EQ(task["status"], "COMPLETED");
  EXPECT_EQ(task["ended_at"], "2026-08-01T10:05:01.000Z");
}

TEST(ClaudeCodeCollector, ReadsSessionsWithSubAgentsRetriesAndDeduplicatedUsage) {
  CollectorHarness h("CLAUDE_CODE", "claude");
  h.service().pollOnce();
  expectMainSession(h);

  // The second session ends on a failing pytest run: abandoned. Its older
  // layout sub-agent file sits beside it and names it by sessionId.
  const auto other = h.task(kOther);
  EXPECT_EQ(other["status"], "ABANDONED");
  EXPECT_EQ(other["input_tokens"], 7 + 1 + 3 + 4);
  EXPECT_EQ(other["output_tokens"], 9 + 2);
  EXPECT_EQ(other["git_branch"], "feature/x");
  EXPECT_EQ(h.eventCounts(kOther)["TEST_FAIL"], 1);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), 2);

  const auto status = h.service().status();
  EXPECT_EQ(status.malformedLines, 1); // the cut-off line
  EXPECT_FALSE(status.lastError.has_value());
  EXPECT_EQ(status.collectors, std::vector<std::string>{"CLAUDE_CODE"});
}

TEST(ClaudeCodeCollector, PollingAgainAndRestartingNeverDuplicates) {
  CollectorHarness h("CLAUDE_CODE", "claude");
  h.service().pollOnce();
  const long long events = h.scalar("SELECT COUNT(*) FROM events");
  EXPECT_EQ(h.service().pollOnce(), 0);
  h.restart();
  EXPECT_EQ(h.service().pollOnce(), 0);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events"), events);
  // Everything read was remembered: nothing is read again.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM ingestion_state WHERE byte_offset <> file_size"), 0);
  expectMainSession(h);
}

// The same transcript arriving in pieces, cut mid-line, gives the same task as
// reading it whole.
TEST(ClaudeCodeCollector, AppendedPiecesGiveTheSameResultAsOneRead) {
  CollectorHarness h("CLAUDE_CODE", "claude");
  const std::string path = h.logs() + kMainFile;
  const std::string whole = readAll(path);
  std::size_t written = 0;
  writeAll(path, "");
  for (const std::size_t cut :
       {whole.size() / 3, whole.size() / 2 + 7, whole.size() - 5, whole.size()}) {
    writeAll(path, whole.substr(written, cut - written), true);
    written = cut;
    h.service().pollOnce();
  }
  expectMainSession(h);
}

TEST(ClaudeCodeCollector, TruncatedReplacedAndDeletedFilesKeepOneCopyOfTheHistory) {
  CollectorHarness h("CLAUDE_CODE", "claude");
  const std::string path = h.logs() + kMainFile;
  const std::string whole = readAll(path);
  h.service().pollOnce();
  const long long events = h.scalar("SELECT COUNT(*) FROM events");

  // Truncated and written again: read from the start, nothing doubled.
  writeAll(path, whole.substr(0, 100));
  h.service().pollOnce();
  writeAll(path, whole);
  h.service().pollOnce();
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events"), events);

  // Replaced by a new file (another inode) with the same content.
  const std::string tmp = path + ".tmp";
  writeAll(tmp, whole);
  fs::rename(tmp, path);
  h.service().pollOnce();
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events"), events);

  // Agents prune their logs; the manager keeps what it collected.
  fs::remove_all(h.logs() + "/-w-app");
  h.service().pollOnce();
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events"), events);
  expectMainSession(h);
}

TEST(ClaudeCodeCollector, SkipsBrokenBinaryAndEnormousLinesAndKeepsGoing) {
  CollectorHarness h("CLAUDE_CODE", "");
  fs::create_directories(h.logs() + "/p");
  const std::string path = h.logs() + "/p/33333333-0000-0000-0000-000000000003.jsonl";
  const std::string good =
      R"({"type":"user","uuid":"X1","sessionId":"33333333-0000-0000-0000-000000000003",)"
      R"("timestamp":"2026-08-03T08:00:00Z","message":{"role":"user","content":"hello"}})";
  std::string binary("\x00\xff\xfe{\x01\"", 6);
  std::string enormous = "{\"type\":\"user\",\"pad\":\"" + std::string(9u << 20, 'a') + "\"}";
  std::string deep(100000, '[');
  writeAll(path, binary + "\n" + enormous + "\n" + deep + "\n" + "{\"truncated\n" + good + "\n");
  h.service().pollOnce();
  EXPECT_EQ(h.task("CLAUDE_CODE:33333333-0000-0000-0000-000000000003")["title"], "hello");
  EXPECT_EQ(h.service().status().malformedLines, 4);
  EXPECT_FALSE(h.service().status().lastError.has_value());
}

TEST(ClaudeCodeCollector, StatusFollowsTheIdleRuleOnEveryEvaluation) {
  CollectorHarness h("CLAUDE_CODE", "claude");
  h.service().pollOnce();
  const std::int64_t lastMain = *manager::util::Timestamps::parse("2026-08-01T10:05:01Z");
  const std::int64_t lastOther = *manager::util::Timestamps::parse("2026-08-02T09:00:30Z");
  struct Case {
    std::int64_t now;
    const char* main;
    const char* other;
  };
  const Case cases[] = {
      {lastOther + 60'000, "COMPLETED", "ACTIVE"},        // other not idle yet
      {lastMain + 29 * 60'000, "ACTIVE", "ACTIVE"},       // neither idle 30 minutes
      {lastOther + 30 * 60'000, "COMPLETED", "ABANDONED"} // both idle
  };
  for (const Case& c : cases) {
    h.service().evaluateStatuses(c.now);
    EXPECT_EQ(h.task(kMain)["status"], c.main) << c.now;
    EXPECT_EQ(h.task(kOther)["status"], c.other) << c.now;
    // A session that is not over has no end.
    EXPECT_EQ(h.eventCounts(kMain).count("SESSION_END"), std::string(c.main) == "ACTIVE" ? 0u : 1u);
    EXPECT_EQ(h.task(kMain)["ended_at"].is_null(), std::string(c.main) == "ACTIVE");
  }
}

TEST(ClaudeCodeCollector, OnlyTheUsersRefusalIsARejection) {
  const std::pair<const char*, bool> cases[] = {
      {"The user doesn't want to proceed with this tool use. The tool use was rejected", true},
      {"Permission to use Bash has been denied: the user denied this operation", true},
      {"The user rejected this edit", true},
      {" ! [rejected]        main -> main (fetch first)", false},
      {"error: failed to push some refs", false},
      {"", false}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(manager::collectors::ClaudeCodeParser::isRejection(text), expected) << text;
  }
}

TEST(ClaudeCodeCollector, TestRunnersAreRecognised) {
  const std::pair<const char*, bool> cases[] = {{"ctest --output-on-failure", true},
                                                {"cd build && make test", true},
                                                {"pytest -q tests/", true},
                                                {"npm test", true},
                                                {"cargo test --all", true},
                                                {"build/bin/manager_tests --gtest_filter=X", true},
                                                {"ls -la", false},
                                                {"git status", false},
                                                {"cmake --build build", false}};
  for (const auto& [command, expected] : cases) {
    EXPECT_EQ(manager::collectors::ClaudeCodeParser::isTestCommand(command), expected) << command;
  }
}

} // namespace
