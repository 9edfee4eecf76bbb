// The Claude Code collector against hand-written transcripts in the
// documented format (tests/manager/fixtures/claude), through the real store.

#include "collector_harness.h"
#include "manager/collectors/claude_code_parser.h"
#include "manager/collectors/collector_service.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/key_hashes.h"
#include "manager/util/timestamps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <unistd.h>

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
  // Counted for the collector, the file once however often it is polled.
  writeAll(path, "{\"cut\n", true);
  h.service().pollOnce();
  const auto skips = h.service().status().skipped.at("CLAUDE_CODE");
  EXPECT_EQ(skips.lines, 5);
  EXPECT_EQ(skips.files, 1);
}

TEST(ClaudeCodeCollector, AnUnreadableFileIsAnErrorOfThePoll) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not stop the superuser from reading";
  }
  CollectorHarness h("CLAUDE_CODE", "");
  fs::create_directories(h.logs() + "/p");
  const std::string path = h.logs() + "/p/66666666-0000-0000-0000-000000000006.jsonl";
  writeAll(path, "{}\n");
  fs::permissions(path, fs::perms::none);
  h.service().pollOnce();
  const auto status = h.service().status();
  ASSERT_TRUE(status.lastError.has_value());
  EXPECT_NE(status.lastError->find("cannot read " + path), std::string::npos) << *status.lastError;
  EXPECT_EQ(status.skipped.at("CLAUDE_CODE").files, 1);
}

// A file whose lines cannot be applied (here: its task's stored parser notes
// were damaged) is the poll's error and keeps its place; the files read in
// the same transaction before and after it are read once, and the file goes
// on where it stopped once it can be applied.
TEST(ClaudeCodeCollector, AFileThatFailsIsLeftForTheNextPollAndTheOthersAreRead) {
  CollectorHarness h("CLAUDE_CODE", "claude");
  h.service().pollOnce();
  const std::string mainPath = h.logs() + kMainFile;
  const std::string otherPath = h.logs() + "/-w-lib/22222222-aaaa-4bbb-8ccc-000000000002.jsonl";
  const auto response = [](const std::string& session, const std::string& id) {
    return R"({"type":"assistant","uuid":")" + id + R"(","timestamp":"2026-08-02T10:00:00Z",)" +
           R"("requestId":"req_)" + id + R"(","sessionId":")" + session +
           R"(","message":{"id":"msg_)" + id +
           R"(","model":"claude-sonnet-4-5","role":"assistant","content":[],)" +
           R"("usage":{"input_tokens":7,"output_tokens":5}}})" + "\n";
  };
  writeAll(mainPath, response("11111111-aaaa-4bbb-8ccc-000000000001", "late1"), true);
  writeAll(otherPath, response("22222222-aaaa-4bbb-8ccc-000000000002", "late2"), true);
  const long long otherOutput = h.task(kOther)["output_tokens"];
  const long long otherOffset = h.scalar("SELECT byte_offset FROM ingestion_state WHERE "
                                         "file_path LIKE '%22222222-aaaa-4bbb-8ccc-000000000002%'");
  h.db().write([](manager::sql::Connection& db) {
    db.exec("UPDATE collector_tasks SET parser_state = '{\"startMs\": \"soon\"}' WHERE task_id = "
            "'CLAUDE_CODE:22222222-aaaa-4bbb-8ccc-000000000002'");
  });

  h.service().pollOnce();
  const auto status = h.service().status();
  ASSERT_TRUE(status.lastError.has_value());
  EXPECT_NE(status.lastError->find("reading " + otherPath), std::string::npos) << *status.lastError;
  EXPECT_EQ(h.task(kMain)["output_tokens"], kMainTotals.output + 5);
  EXPECT_EQ(h.task(kOther)["output_tokens"], otherOutput);
  EXPECT_EQ(h.scalar("SELECT byte_offset FROM ingestion_state WHERE "
                     "file_path LIKE '%22222222-aaaa-4bbb-8ccc-000000000002%'"),
            otherOffset);

  h.db().write([](manager::sql::Connection& db) {
    db.exec("UPDATE collector_tasks SET parser_state = '{}' WHERE task_id = "
            "'CLAUDE_CODE:22222222-aaaa-4bbb-8ccc-000000000002'");
  });
  h.service().pollOnce();
  EXPECT_FALSE(h.service().status().lastError.has_value());
  EXPECT_EQ(h.task(kOther)["output_tokens"], otherOutput + 5);
  EXPECT_EQ(h.task(kMain)["output_tokens"], kMainTotals.output + 5);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM ingestion_state WHERE byte_offset <> file_size"), 0);
}

// A line far longer than any log line, still without its end, is searched
// once: later polls go on from where the search stopped, and once its end
// arrives the line is skipped and the next one read.
TEST(ClaudeCodeCollector, AnUnterminatedEnormousLineIsSearchedOnlyOnce) {
  CollectorHarness h("CLAUDE_CODE", "");
  fs::create_directories(h.logs() + "/p");
  const std::string session = "55555555-0000-0000-0000-000000000005";
  const std::string path = h.logs() + "/p/" + session + ".jsonl";
  const std::string enormous = "{\"type\":\"user\",\"pad\":\"" + std::string(12u << 20, 'a');
  writeAll(path, enormous);
  h.service().pollOnce();
  EXPECT_EQ(h.service().status().malformedLines, 0) << "its end may still come";

  // A newline planted where the search already went is not looked at again;
  // only what is appended is.
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(10u << 20);
    file.put('\n');
  }
  writeAll(path, std::string(1000, 'b'), true);
  h.service().pollOnce();
  EXPECT_EQ(h.service().status().malformedLines, 0);

  const std::string good =
      R"({"type":"user","uuid":"X1","sessionId":")" + session +
      R"(","timestamp":"2026-08-03T08:00:00Z","message":{"role":"user","content":"after"}})";
  writeAll(path, "\"}\n" + good + "\n", true);
  h.service().pollOnce();
  EXPECT_EQ(h.service().status().malformedLines, 1);
  EXPECT_EQ(h.task("CLAUDE_CODE:" + session)["title"], "after");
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

// Real sessions mostly end with the model's reply, written with a null
// stop_reason and no line that closes the turn: left alone they look like a
// turn still running. After a day they are over, and a session that goes on
// takes that back.
TEST(ClaudeCodeCollector, ATurnLeftOpenForADayEndsTheTaskUntilTheSessionGoesOn) {
  CollectorHarness h("CLAUDE_CODE", "claude-real");
  h.service().pollOnce();
  const std::string hello = "CLAUDE_CODE:de3b8b19-5bc0-4a2a-934a-1b6806567e25";
  const std::string stop = "CLAUDE_CODE:645d338e-a844-495b-bcc0-8b12ad5c0bc1";
  const std::int64_t lastHello = *manager::util::Timestamps::parse("2026-01-21T06:20:44.516Z");
  const std::int64_t lastStop = *manager::util::Timestamps::parse("2026-01-21T06:25:04.429Z");
  constexpr std::int64_t kHour = 60LL * 60 * 1000;
  struct Case {
    std::int64_t now;
    const char* hello;
    const char* stop;
  };
  const Case cases[] = {
      {lastStop + kHour, "ACTIVE", "ACTIVE"},           // idle, but a turn may still run
      {lastHello + 24 * kHour - 1, "ACTIVE", "ACTIVE"}, // not a whole day yet
      {lastHello + 24 * kHour, "ABANDONED", "ACTIVE"},  // the first one's day is over
      {lastStop + 24 * kHour, "ABANDONED", "ABANDONED"},
      {lastStop + 400 * 24 * kHour, "ABANDONED", "ABANDONED"}, // and stays over
  };
  for (const Case& c : cases) {
    h.service().evaluateStatuses(c.now);
    for (const auto& [id, last, status] :
         {std::tuple{hello, lastHello, c.hello}, std::tuple{stop, lastStop, c.stop}}) {
      const auto task = h.task(id);
      EXPECT_EQ(task["status"], status) << id << " at " << c.now;
      const bool over = std::string(status) == "ABANDONED";
      ASSERT_EQ(h.eventCounts(id).count("SESSION_END"), over ? 1u : 0u) << id;
      if (over) {
        EXPECT_EQ(task["ended_at"], manager::util::Timestamps::format(last));
        EXPECT_EQ(h.firstEvent(id, "SESSION_END")["payload"],
                  (nlohmann::ordered_json{{"reason", "interrupted"}}));
      } else {
        EXPECT_TRUE(task["ended_at"].is_null());
      }
    }
  }

  // The person comes back to the first session a month later.
  const std::string path = h.logs() + "/-tmp-tmp74wiyiny/de3b8b19-5bc0-4a2a-934a-1b6806567e25.jsonl";
  std::ofstream(path, std::ios::app)
      << R"({"parentUuid":"f05fbdc9-3f87-4dd1-bcfe-c7063352bb8e","isSidechain":false,)"
         R"("userType":"external","cwd":"/tmp/tmp74wiyiny","sessionId":)"
         R"("de3b8b19-5bc0-4a2a-934a-1b6806567e25","version":"2.1.14","gitBranch":"",)"
         R"("type":"user","message":{"role":"user","content":"and now in Python"},)"
         R"("uuid":"0b0b0b0b-1111-4222-8333-444455556666","timestamp":"2026-02-21T09:00:00.000Z"})"
      << '\n';
  h.service().pollOnce();
  const std::int64_t back = *manager::util::Timestamps::parse("2026-02-21T09:00:00.000Z");
  h.service().evaluateStatuses(back + kHour);
  EXPECT_EQ(h.task(hello)["status"], "ACTIVE");
  EXPECT_TRUE(h.task(hello)["ended_at"].is_null());
  EXPECT_EQ(h.eventCounts(hello).count("SESSION_END"), 0u);
  EXPECT_EQ(h.task(stop)["status"], "ABANDONED");
}

// A store written before line uuids were kept per project kept them per task:
// history written again after the upgrade is still not applied twice.
TEST(ClaudeCodeCollector, LineUuidsKeptPerTaskByAnEarlierStoreStillCount) {
  CollectorHarness h("CLAUDE_CODE", "claude");
  const std::string path = h.logs() + kMainFile;
  h.service().pollOnce();
  const long long events = h.scalar("SELECT COUNT(*) FROM events");
  h.db().write([](manager::sql::Connection& db) {
    manager::sql::Statement move(db,
                                 "UPDATE collected_lines SET scope_hash = ? WHERE scope_hash = ?");
    move.bind(1, manager::store::LineKey::scopeHash(kMain));
    move.bind(2, manager::store::LineKey::scopeHash("CLAUDE_CODE project:-w-app"));
    EXPECT_GT(move.exec(), 0);
  });
  // An old line written again, as a second compaction does: its ctest call
  // would count into the current turn if it were applied again.
  std::istringstream lines(readAll(path));
  std::string line;
  std::string bashCall;
  while (std::getline(lines, line)) {
    if (line.find(R"("name":"Bash")") != std::string::npos) {
      bashCall = line;
    }
  }
  ASSERT_FALSE(bashCall.empty());
  writeAll(path, bashCall + "\n", true);
  h.service().pollOnce();
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events"), events);
  expectMainSession(h);
}

// A forked session (--fork-session, /branch) starts its own file with a copy
// of the original's lines (its session id, the same uuids, message and request
// ids) and goes on from there. Counted by hand from the fixture:
// the original's four responses (10 + 1000, 4 + 1010, 3 + 50 + 1010, 2 + 1100
// in; 60 + 20 + 40 + 15 out; its first one on two lines with growing output),
// and the fork's two own responses (5 + 200 + 1010, 1 + 1200 in; 70 + 10 out).
const std::string kOriginal = "CLAUDE_CODE:5e55a0a0-1111-4111-8111-000000000001";
const std::string kFork = "CLAUDE_CODE:f0f0f0f0-2222-4222-8222-000000000002";
constexpr Totals kOriginalTotals{1010 + 1014 + 1063 + 1102, 60 + 20 + 40 + 15};
constexpr Totals kForkOwnTotals{1215 + 1201, 70 + 10};
constexpr Totals kCopiedTotals{1010 + 1014, 60 + 20}; // the two responses the fork copies

TEST(ClaudeCodeCollector, AForkedSessionCountsEachApiResponseOnce) {
  const std::string originalFile = "/-w-shop/5e55a0a0-1111-4111-8111-000000000001.jsonl";
  const std::string forkFile = "/-w-shop/f0f0f0f0-2222-4222-8222-000000000002.jsonl";
  struct Case {
    bool forkFirst;
    bool copiesKeepUuids; // else the copied lines carry new uuids
    bool restartBetween;
  };
  const Case cases[] = {{false, true, false}, {true, true, false},  {false, true, true},
                        {true, true, true},   {false, false, true}, {true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fork first " << c.forkFirst << ", same uuids "
                                    << c.copiesKeepUuids << ", restart " << c.restartBetween);
    CollectorHarness h("CLAUDE_CODE", "claude-fork");
    if (!c.copiesKeepUuids) {
      std::string fork = readAll(h.logs() + forkFile);
      for (const char* uuid : {"U1", "A1", "A2", "U2", "A3", "U3"}) {
        const std::string from = std::string("\"uuid\":\"") + uuid + "\"";
        const std::size_t at = fork.find(from);
        ASSERT_NE(at, std::string::npos) << uuid;
        fork.replace(at, from.size(), std::string("\"uuid\":\"copy-") + uuid + "\"");
      }
      writeAll(h.logs() + forkFile, fork);
    }
    const std::string second = h.logs() + (c.forkFirst ? originalFile : forkFile);
    fs::rename(second, second + ".later"); // not a transcript name until it is moved back
    h.service().pollOnce();
    if (c.restartBetween) {
      h.restart();
    }
    fs::rename(second + ".later", second);
    h.service().pollOnce();

    const std::string sumIn = "SELECT SUM(input_tokens + cache_write_tokens + cache_read_tokens) "
                              "FROM events WHERE event_type = 'TOKEN_USAGE'";
    const std::string sumOut =
        "SELECT SUM(output_tokens) FROM events WHERE event_type = 'TOKEN_USAGE'";
    const auto expectTotals = [&] {
      EXPECT_EQ(h.scalar(sumIn), kOriginalTotals.input + kForkOwnTotals.input);
      EXPECT_EQ(h.scalar(sumOut), kOriginalTotals.output + kForkOwnTotals.output);
      EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'TOKEN_USAGE'"), 6);
    };
    expectTotals();
    // Whichever session was read first counts the copied responses.
    const Totals first = c.forkFirst ? Totals{kForkOwnTotals.input + kCopiedTotals.input,
                                              kForkOwnTotals.output + kCopiedTotals.output}
                                     : kOriginalTotals;
    const Totals later = c.forkFirst ? Totals{kOriginalTotals.input - kCopiedTotals.input,
                                              kOriginalTotals.output - kCopiedTotals.output}
                                     : kForkOwnTotals;
    const auto firstTask = h.task(c.forkFirst ? kFork : kOriginal);
    const auto laterTask = h.task(c.forkFirst ? kOriginal : kFork);
    EXPECT_EQ(firstTask["input_tokens"], first.input);
    EXPECT_EQ(firstTask["output_tokens"], first.output);
    EXPECT_EQ(laterTask["input_tokens"], later.input);
    EXPECT_EQ(laterTask["output_tokens"], later.output);

    if (c.copiesKeepUuids) {
      // The copied lines are applied once: one test failure and three edits
      // (the two of the original, the fork's own) across both sessions.
      EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'TEST_FAIL'"), 1);
      EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'EDIT'"), 3);
      EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'SESSION_START'"), 2);
    }
    if (c.copiesKeepUuids && !c.forkFirst) {
      // The original as it was written; the fork is what happened after the
      // fork: its own prompt, its edit (no retry: its failure was the
      // original's) and its own usage.
      EXPECT_EQ(firstTask["title"], "Fix the cart total rounding");
      EXPECT_EQ(firstTask["retry_count"], 2);
      EXPECT_EQ(laterTask["title"], "Try rounding with Decimal instead");
      EXPECT_EQ(laterTask["started_at"], "2026-10-05T10:30:00.000Z");
      EXPECT_EQ(laterTask["retry_count"], 0);
      const std::map<std::string, int> forkEvents{
          {"SESSION_START", 1}, {"TOKEN_USAGE", 2}, {"EDIT", 1}, {"SESSION_END", 1}};
      EXPECT_EQ(h.eventCounts(kFork), forkEvents);
    }

    // Polling again, restarting and reading a replaced file change nothing.
    EXPECT_EQ(h.service().pollOnce(), 0);
    h.restart();
    for (const std::string& file : {originalFile, forkFile}) {
      const std::string text = readAll(h.logs() + file);
      writeAll(h.logs() + file + ".tmp", text);
      fs::rename(h.logs() + file + ".tmp", h.logs() + file);
    }
    h.service().pollOnce();
    expectTotals();
    EXPECT_EQ(h.task(c.forkFirst ? kFork : kOriginal)["input_tokens"], first.input);
    EXPECT_EQ(h.task(c.forkFirst ? kOriginal : kFork)["input_tokens"], later.input);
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
