// The Continue collector against a hand-written session file and dev data
// (tests/manager/fixtures/continue) and against real data Continue wrote
// (tests/manager/fixtures/continue-real), through the real store.

#include "collector_harness.h"
#include "manager/collectors/continue_session_parser.h"
#include "manager/collectors/continue_title.h"
#include "manager/collectors/document_shape.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <vector>

namespace {

using manager_test::CollectorHarness;
using OJson = nlohmann::ordered_json;

const std::string kSession = "CONTINUE:0f6e2d5a-1111-4222-8333-444455556666";
const std::string kSessionFile = "/sessions/0f6e2d5a-1111-4222-8333-444455556666.json";

// The session, counted by hand: five answers with usage (5000, 5300, 6000
// and 6500 prompt tokens with their cached part inside; 300 fresh + 500
// written + 7000 read reported the other way) and 120 + 400 + 500 + 80 + 50
// out; the session's own total is not counted again. The refused edit, the
// edit of users.ts after it, the failing npm test and the failed git push.
void expectSession(CollectorHarness& h) {
  const auto task = h.task(kSession);
  EXPECT_EQ(task["source_tool"], "CONTINUE");
  EXPECT_EQ(task["title"], "Add pagination to the users endpoint");
  EXPECT_EQ(task["project_root"], "/home/dev/my api");
  EXPECT_EQ(task["repo_name"], "my api");
  EXPECT_EQ(task["input_tokens"], 5000 + 5300 + 6000 + 6500 + 7800);
  EXPECT_EQ(task["output_tokens"], 120 + 400 + 500 + 80 + 50);
  EXPECT_EQ(task["retry_count"], 4);
  // The chat interactions in the dev data date the session; it ended on a
  // failure and went idle.
  EXPECT_EQ(task["started_at"], "2026-09-03T09:00:01.000Z");
  EXPECT_EQ(task["status"], "ABANDONED");
  EXPECT_EQ(task["ended_at"], "2026-09-03T09:20:00.000Z");
  const std::map<std::string, int> expected{
      {"SESSION_START", 1}, {"TOKEN_USAGE", 5}, {"EDIT", 2},
      {"DIFF_REJECTED", 1}, {"TEST_FAIL", 1},   {"TOOL_ERROR", 1},
      {"COMPACTION", 1},    {"TOOL_USAGE", 2},  {"SESSION_END", 1}};
  EXPECT_EQ(h.eventCounts(kSession), expected);

  EXPECT_EQ(h.firstEvent(kSession, "SESSION_START")["payload"]["initialQuery"],
            "Add pagination to the users endpoint");
  const auto usage = h.events(kSession, "TOKEN_USAGE");
  ASSERT_EQ(usage.size(), 5u);
  // The prompt log names the first answer's model; the others fall back to
  // the session's chat model.
  EXPECT_EQ(usage[0]["payload"]["model"], "claude-sonnet-4-5");
  EXPECT_EQ(usage[0]["payload"]["inputTokens"], 1000);
  EXPECT_EQ(usage[0]["payload"]["cacheReadTokens"], 4000);
  EXPECT_EQ(usage[1]["payload"]["model"], "Claude Sonnet 4.5");
  std::vector<bool> editRetries;
  for (const auto& edit : h.events(kSession, "EDIT")) {
    editRetries.push_back(edit["isRetrySignal"].get<bool>());
    EXPECT_EQ(edit["payload"]["file"], "src/users.ts");
  }
  EXPECT_EQ(editRetries, (std::vector<bool>{false, true}));
  EXPECT_EQ(h.firstEvent(kSession, "DIFF_REJECTED")["payload"]["tool"], "edit_existing_file");
  EXPECT_EQ(h.firstEvent(kSession, "TEST_FAIL")["payload"]["test"], "npm test");
  EXPECT_EQ(h.firstEvent(kSession, "TOOL_ERROR")["payload"]["tool"], "run_terminal_command");
  EXPECT_EQ(h.firstEvent(kSession, "COMPACTION")["payload"]["summary"],
            "The users endpoint pages with cursors; two tests still expect offsets.");
  const auto tools = h.events(kSession, "TOOL_USAGE");
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0]["payload"], (OJson{{"runCommands", 0}, {"readFiles", 1}}));
  EXPECT_EQ(tools[1]["payload"], (OJson{{"runCommands", 2}, {"readFiles", 0}}));
}

TEST(ContinueCollector, ReadsSessionsAndDevData) {
  CollectorHarness h("CONTINUE", "continue");
  h.service().pollOnce();
  expectSession(h);

  // Edit outcomes: the refused one and the accepted one after it.
  const std::map<std::string, int> outcomes{{"DIFF_REJECTED", 1}, {"EDIT", 1}, {"SESSION_END", 1}};
  EXPECT_EQ(h.eventCounts("CONTINUE:editOutcome"), outcomes);
  EXPECT_EQ(h.firstEvent("CONTINUE:editOutcome", "DIFF_REJECTED")["payload"]["model"], "gpt-4o");
  // An autocompletion not taken is no rejection, the index is no session,
  // chat interactions belong to their session, and tokensGenerated's records
  // go to a task per day and kind, not one of their own.
  for (const char* none : {"CONTINUE:autocomplete", "CONTINUE:sessions", "CONTINUE:chatInteraction",
                           "CONTINUE:tokensGenerated"}) {
    EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks WHERE id = '" + std::string(none) + "'"), 0)
        << none;
  }
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), 4);
  // The session's tokens, and the two gpt-4o requests no session holds.
  const std::string usage = "FROM events WHERE event_type = 'TOKEN_USAGE' AND task_id = ";
  EXPECT_EQ(h.scalar("SELECT SUM(input_tokens + cache_write_tokens + cache_read_tokens) " + usage +
                     "'" + kSession + "'"),
            5000 + 5300 + 6000 + 6500 + 7800);
  EXPECT_EQ(h.scalar("SELECT SUM(input_tokens) " + usage + "'CONTINUE:chat:2026-06-01'"),
            1200 + 800);
  EXPECT_EQ(h.scalar("SELECT SUM(output_tokens) " + usage + "'CONTINUE:chat:2026-06-01'"),
            300 + 100);
  EXPECT_EQ(h.service().status().malformedLines,
            1); // the broken dev data line only
}

// Continue saves the session again after each answer; an answer generated
// again in the same place is a request of its own.
TEST(ContinueCollector, ARegeneratedAnswerCountsAndAnUnchangedOneDoesNot) {
  CollectorHarness h("CONTINUE", "continue");
  const std::string path = h.logs() + kSessionFile;
  h.service().pollOnce();
  OJson session = OJson::parse(CollectorHarness::readAll(path));

  CollectorHarness::rewrite(path, session.dump(4)); // the same session, written another way
  h.service().pollOnce();
  EXPECT_EQ(h.eventCounts(kSession)["TOKEN_USAGE"], 5);

  OJson& last = session["history"].back()["message"];
  last["content"] = "Pagination uses cursors now, and the tests pass.";
  last["usage"] = {{"promptTokens", 7000}, {"completionTokens", 30}};
  CollectorHarness::rewrite(path, session.dump(2));
  h.service().pollOnce();
  EXPECT_EQ(h.eventCounts(kSession)["TOKEN_USAGE"], 6);
  EXPECT_EQ(h.task(kSession)["output_tokens"], 1150 + 30);
}

// The session document is read in place, its members in any order and its
// history an item at a time; what it gives is what the document says, and a
// document that is not whole JSON gives nothing.
TEST(ContinueCollector, SessionDocumentsReadWholeOrNotAtAll) {
  const std::string fixture =
      CollectorHarness::readAll(CollectorHarness::fixturePath("continue") + kSessionFile);
  const OJson session = OJson::parse(fixture);
  OJson historyLast = {{"title", session["title"]}};
  for (const auto& [key, value] : session.items()) {
    if (key != "title") {
      historyLast[key] = value;
    }
  }
  historyLast.erase("history");
  historyLast["history"] = session["history"];
  OJson odd = session;
  const OJson noMessages = OJson::parse(R"([1, "text", null, [], {}])");
  odd["history"].insert(odd["history"].begin(), noMessages.begin(), noMessages.end());
  std::string escaped = session.dump();
  escaped.replace(escaped.find("\"history\""), 9, R"("hist\u006fry")");
  std::string cutItem = session.dump();
  cutItem.replace(cutItem.find("\"role\":\"user\""), 13, R"("role":tru)");

  struct Case {
    const char* what;
    std::string content;
    bool read; // else skipped as unreadable
  };
  const Case cases[] = {
      {"as written", fixture, true},
      {"history last, title first", historyLast.dump(), true},
      {"an escaped member name", escaped, true},
      {"items that are no messages", odd.dump(), true},
      {"a second history, which does not count",
       session.dump().insert(session.dump().size() - 1,
                             R"(,"history":[{"message":{"role":"assistant","content":"again",)"
                             R"("usage":{"promptTokens":99,"completionTokens":9}}}])"),
       true},
      {"whitespace around the document", "\n\t " + session.dump(2) + " \n", true},
      {"more after the document", session.dump() + " {}", false},
      {"an item that is not JSON", cutItem, false},
      {"cut inside the history", session.dump().substr(0, session.dump().size() - 40), false},
      {"cut before its last brace", session.dump().substr(0, session.dump().size() - 1), false},
      {"a usage that is not JSON", session.dump().insert(1, R"("usage":{"promptTokens":1e},)"),
       false},
      {"a history that is no array", session.dump().insert(1, R"("history":{},)"), false},
      {"no history", R"({"sessionId":"0f6e2d5a-1111-4222-8333-444455556666"})", false},
      {"an array", "[" + fixture + "]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CollectorHarness h("CONTINUE", "continue");
    CollectorHarness::rewrite(h.logs() + kSessionFile, c.content);
    h.service().pollOnce();
    // The broken dev data line, and the document when it is unreadable.
    EXPECT_EQ(h.service().status().malformedLines, c.read ? 1 : 2);
    EXPECT_FALSE(h.service().status().lastError.has_value());
    if (c.read) {
      expectSession(h);
    } else {
      EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events WHERE task_id = '" + kSession +
                         "' AND event_type = 'TOKEN_USAGE'"),
                0);
    }
  }
}

// A long session is read whole, however many items it holds; one past the
// size limit is skipped unread, counted once as a skipped file.
TEST(ContinueCollector, LongSessionsAndTheSizeLimit) {
  CollectorHarness h("CONTINUE", "continue");
  const std::string path = h.logs() + kSessionFile;
  OJson session = OJson::parse(CollectorHarness::readAll(path));
  const OJson answer = {{"message",
                         {{"role", "assistant"},
                          {"content", std::string(2000, 'x')},
                          {"usage", {{"promptTokens", 10}, {"completionTokens", 1}}}}}};
  OJson history = OJson::array();
  constexpr int kAnswers = 5000;
  for (int i = 0; i < kAnswers; ++i) {
    history.push_back(answer);
  }
  session["history"] = history;
  CollectorHarness::rewrite(path, session.dump());
  h.service().pollOnce();
  EXPECT_EQ(h.eventCounts(kSession)["TOKEN_USAGE"], kAnswers);
  EXPECT_EQ(h.task(kSession)["output_tokens"], kAnswers);
  const std::int64_t malformed = h.service().status().malformedLines;

  // Grown past the limit (a sparse file: nothing is written, nothing read).
  std::filesystem::resize_file(path, manager::collectors::DocumentShape::kMaxBytes + 1);
  h.service().pollOnce();
  h.service().pollOnce();
  EXPECT_EQ(h.service().status().malformedLines, malformed + 1);
  EXPECT_EQ(h.service().status().skipped["CONTINUE"].files,
            2); // and the dev data's broken line
  EXPECT_FALSE(h.service().status().lastError.has_value());
  EXPECT_EQ(h.eventCounts(kSession)["TOKEN_USAGE"], kAnswers);
}

TEST(ContinueCollector, PromptTokensAndWorkspaceFolders) {
  using manager::collectors::ContinueSessionParser;
  struct Split {
    std::int64_t prompt, cached, written, fresh, cacheWrite, cacheRead;
  };
  const Split splits[] = {
      {5000, 4000, 0, 1000, 0, 4000},  // cached part inside the prompt count
      {5000, 0, 0, 5000, 0, 0},        // nothing cached
      {1000, 600, 400, 0, 400, 600},   // all of it cached or written
      {300, 7000, 500, 300, 500, 7000} // the prompt count is only the fresh part
  };
  for (const Split& s : splits) {
    const auto got = ContinueSessionParser::splitPrompt(s.prompt, s.cached, s.written);
    EXPECT_EQ(got.fresh, s.fresh) << s.prompt;
    EXPECT_EQ(got.cacheWrite, s.cacheWrite) << s.prompt;
    EXPECT_EQ(got.cacheRead, s.cacheRead) << s.prompt;
  }
  const std::pair<const char*, const char*> folders[] = {
      {"/home/dev/app", "/home/dev/app"},
      {"file:///home/dev/my%20api", "/home/dev/my api"},
      {"file:///home/dev/a%2", "/home/dev/a%2"},
      {"file:///c%3A/work/app", "/c:/work/app"},
      {"", ""}};
  for (const auto& [given, expected] : folders) {
    EXPECT_EQ(ContinueSessionParser::folderOf(given), expected) << given;
  }
}

// Real Continue data (tests/manager/fixtures/continue-real, see SOURCE.md).

const std::string kHelloSession = "0f5a3f60-2d2a-4b3c-a7e8-3c035270d94c";

// Totals of the TOKEN_USAGE events of the tasks whose id starts with `prefix`.
struct Usage {
  long long requests = 0;
  long long prompt = 0;
  long long generated = 0;
  bool operator==(const Usage&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Usage& usage) {
  return out << usage.requests << " requests, " << usage.prompt << " prompt, " << usage.generated
             << " generated";
}

Usage usageOf(CollectorHarness& h, const std::string& prefix) {
  const std::string where =
      " FROM events WHERE event_type = 'TOKEN_USAGE' AND task_id LIKE '" + prefix + "%'";
  return {h.scalar("SELECT COUNT(*)" + where),
          h.scalar("SELECT COALESCE(SUM(input_tokens + cache_write_tokens + "
                   "cache_read_tokens), 0)" +
                   where),
          h.scalar("SELECT COALESCE(SUM(output_tokens), 0)" + where)};
}

// Sets the modification time of every tokensGenerated file without a time
// in its records (0.1.0 and the older layout) to 2025-02-20T12:00:00Z.
constexpr std::int64_t kUndatedFileMs = 1740052800000;
void dateUndatedFiles(const std::string& logs) {
  for (const char* path :
       {"/dev_data/0.1.0/tokensGenerated.jsonl", "/dev_data/tokens_generated.jsonl"}) {
    std::filesystem::last_write_time(logs + path,
                                     std::filesystem::file_time_type::clock::from_sys(
                                         std::chrono::sys_time<std::chrono::milliseconds>(
                                             std::chrono::milliseconds(kUndatedFileMs))));
  }
}

// Counted by hand from the files (a script over the JSON lines): per day and
// kind, the requests and their prompt and generated tokens. Codestral is the
// install's tab autocompletion model; the undated files fall on their
// file's day.
TEST(ContinueRealData, TokensGeneratedCountedPerDayAndKind) {
  struct Case {
    const char* install;
    const char* task;
    Usage usage;
  };
  const std::vector<Case> cases{
      {"hms", "CONTINUE:chat:2026-02-19", {7, 6283, 19509}},
      {"hms", "CONTINUE:chat:2026-02-20", {49, 2101823, 25228}},
      {"cs-resources", "CONTINUE:autocomplete:2025-03-02", {94, 58925, 4742}},
      {"cs-resources", "CONTINUE:autocomplete:2025-03-28", {66, 68062, 239}},
      {"cs-resources", "CONTINUE:autocomplete:2025-05-31", {3, 1110, 48}},
      {"cs-resources", "CONTINUE:autocomplete:2025-02-20", {1036, 380164, 84546}},
      {"cs-resources", "CONTINUE:chat:2025-02-20", {38, 14189, 991}},
  };
  const std::map<std::string, Usage> totals{{"hms", {56, 2108106, 44737}},
                                            {"cs-resources", {1408, 639219, 93968}}};
  for (const auto& [install, total] : totals) {
    SCOPED_TRACE(install);
    CollectorHarness h("CONTINUE", "continue-real/" + install);
    if (install == "cs-resources") {
      dateUndatedFiles(h.logs());
    }
    h.service().pollOnce();
    // The hms sessions carry no usage: every request is tokensGenerated's.
    EXPECT_EQ(usageOf(h, "CONTINUE:"), total);
    for (const Case& c : cases) {
      if (c.install == install) {
        EXPECT_EQ(usageOf(h, c.task), c.usage) << c.task;
      }
    }
    // Reading again, and after a restart, changes nothing.
    h.service().pollOnce();
    h.restart();
    h.service().pollOnce();
    EXPECT_EQ(usageOf(h, "CONTINUE:"), total);
  }
  CollectorHarness h("CONTINUE", "continue-real/cs-resources");
  dateUndatedFiles(h.logs());
  h.service().pollOnce();
  EXPECT_EQ(h.task("CONTINUE:autocomplete:2025-03-02")["title"],
            "Continue autocomplete, 2025-03-02");
  EXPECT_EQ(h.task("CONTINUE:chat:2025-02-20")["title"], "Continue chat and edits, 2025-02-20");
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), 11);
}

// A record without a time is dated by its file, keeps that date, and is not
// counted again when the file is read anew with a later time.
TEST(ContinueRealData, UndatedRecordsAreDatedByTheirFileOnce) {
  CollectorHarness h("CONTINUE", "continue-real/cs-resources");
  dateUndatedFiles(h.logs());
  h.service().pollOnce();
  const auto usage = h.events("CONTINUE:chat:2025-02-20", "TOKEN_USAGE");
  ASSERT_EQ(usage.size(), 38u);
  EXPECT_EQ(usage.front()["occurredAt"], "2025-02-20T12:00:00.000Z");
  const Usage before = usageOf(h, "CONTINUE:");

  // The same lines written to a new file put in its place a day later, as
  // a sync or a restore does: read again from the start, counted once.
  const std::string path = h.logs() + "/dev_data/0.1.0/tokensGenerated.jsonl";
  std::filesystem::copy_file(path, path + ".new");
  std::filesystem::last_write_time(path + ".new",
                                   std::filesystem::last_write_time(path) + std::chrono::hours(24));
  std::filesystem::rename(path + ".new", path);
  h.restart();
  h.service().pollOnce();
  EXPECT_EQ(usageOf(h, "CONTINUE:"), before);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks WHERE id LIKE '%2025-02-21'"), 0);
}

// What a session's title is made of: the stored title without reasoning,
// else the first prompt. The stored titles are of the shapes reasoning
// models gave real sessions ("<think>\nOkay, so I…", cut off).
TEST(ContinueRealData, TitlesComeFromWhatWasAsked) {
  struct Case {
    const char* stored;
    const char* title;
  };
  const std::vector<Case> cases{
      {"<think>\nOkay, so I'm trying to figure out what", "hello"},
      {"<think>\nAlright, so I", "hello"},
      {"<think>\nThe user greets me.\n</think>\n\nFriendly Greeting", "Friendly Greeting"},
      {"The user greets me.\n</think>\nFriendly Greeting", "Friendly Greeting"},
      {"<THINKING>short</THINKING>", "hello"},
      {"<reasoning>a</reasoning> Greeting <think>b", "Greeting"},
      {"New Session", "hello"},
      {"", "hello"},
      {"Greeting in <b>bold</b>", "Greeting in <b>bold</b>"},
  };
  CollectorHarness h("CONTINUE", "continue-real/hms");
  const std::string path = h.logs() + "/sessions/" + kHelloSession + ".json";
  const OJson original = OJson::parse(CollectorHarness::readAll(path));
  h.service().pollOnce();
  EXPECT_EQ(h.task("CONTINUE:" + kHelloSession)["title"], "hello");
  EXPECT_EQ(h.task("CONTINUE:02044b99-f94b-4df0-a981-3b26d054b6b0")["title"],
            "After generating the cleanup report, implement only the items "
            "categorized as \"Safe "
            "to delete imme...");
  int later = 1000;
  for (const Case& c : cases) {
    OJson session = original;
    session["title"] = c.stored;
    CollectorHarness::rewrite(path, session.dump(2), later += 1000);
    h.service().pollOnce();
    EXPECT_EQ(h.task("CONTINUE:" + kHelloSession)["title"], c.title) << c.stored;
  }
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks WHERE title LIKE '%<think>%'"), 0);

  // A prompt that starts with the code it asks about is titled by its question.
  EXPECT_EQ(manager::collectors::ContinueTitle::ofPrompt(
                "\n\n```ts functions/src/survey.utils.ts (56-62)\nconst a = "
                "1;\n```\nwhy "
                "does this fail?\n"),
            "why does this fail?");
  EXPECT_EQ(manager::collectors::ContinueTitle::ofPrompt("```\nonly code\n```"), "only code");
}

// The "hello" session with the usage newer Continue keeps on the answer, and
// the two tokensGenerated lines Continue wrote for it (the answer, 144 + 51,
// and the session's title, 77 + 0): the answer is counted once, by whichever
// is read first, in either order; the title request by tokensGenerated.
TEST(ContinueRealData, AChatRequestASessionHoldsIsCountedOnce) {
  const std::string lines = CollectorHarness::readAll(
      CollectorHarness::fixturePath("continue-real/hms/dev_data/0.2.0/tokensGenerated.jsonl"));
  const std::string answer = lines.substr(lines.find("{\"timestamp\":\"2026-02-20T13:27:59"));
  OJson session = OJson::parse(CollectorHarness::readAll(
      CollectorHarness::fixturePath("continue-real/hms/sessions/" + kHelloSession + ".json")));
  session["history"][1]["message"]["usage"] = {{"promptTokens", 144}, {"completionTokens", 51}};
  const Usage both{2, 144 + 77, 51};

  for (const bool sessionFirst : {true, false}) {
    SCOPED_TRACE(sessionFirst ? "session first" : "tokensGenerated first");
    CollectorHarness h("CONTINUE", "");
    const auto write = [&](const std::string& relative, const std::string& text) {
      const std::filesystem::path path = h.logs() + relative;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << text;
    };
    const auto writeSession = [&] {
      write("/sessions/" + kHelloSession + ".json", session.dump(2));
    };
    const auto writeTokens = [&] { write("/dev_data/0.2.0/tokensGenerated.jsonl", answer); };
    sessionFirst ? writeSession() : writeTokens();
    h.service().pollOnce();
    sessionFirst ? writeTokens() : writeSession();
    h.service().pollOnce();
    EXPECT_EQ(usageOf(h, "CONTINUE:"), both);
    const Usage tokensOnly{1, 77, 0};
    EXPECT_EQ(usageOf(h, "CONTINUE:chat:2026-02-20"), sessionFirst ? tokensOnly : both);
    // The session saved again, the records read again: nothing changes.
    CollectorHarness::rewrite(h.logs() + "/sessions/" + kHelloSession + ".json", session.dump(4),
                              5000);
    h.restart();
    h.service().pollOnce();
    EXPECT_EQ(usageOf(h, "CONTINUE:"), both);
  }
}

} // namespace
