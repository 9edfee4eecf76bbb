// The Continue collector against a hand-written session file and dev data
// (tests/manager/fixtures/continue), through the real store.

#include "collector_harness.h"
#include "manager/collectors/continue_session_parser.h"
#include "manager/collectors/file_ingestor.h"

#include <gtest/gtest.h>

#include <filesystem>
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
  // chat interactions belong to their session, and the token estimates of
  // tokensGenerated are not counted (the session holds the provider's counts).
  for (const char* none : {"CONTINUE:autocomplete", "CONTINUE:sessions", "CONTINUE:chatInteraction",
                           "CONTINUE:tokensGenerated"}) {
    EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks WHERE id = '" + std::string(none) + "'"), 0)
        << none;
  }
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), 3);
  // Continue's tokens are the session's, counted once.
  EXPECT_EQ(h.scalar("SELECT SUM(input_tokens + cache_write_tokens + cache_read_tokens) "
                     "FROM events WHERE event_type = 'TOKEN_USAGE'"),
            5000 + 5300 + 6000 + 6500 + 7800);
  EXPECT_EQ(h.scalar("SELECT SUM(output_tokens) FROM events WHERE event_type = 'TOKEN_USAGE'"),
            120 + 400 + 500 + 80 + 50);
  EXPECT_EQ(h.service().status().malformedLines, 1); // the broken dev data line only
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
  std::filesystem::resize_file(path, manager::collectors::FileIngestor::kMaxDocumentBytes + 1);
  h.service().pollOnce();
  h.service().pollOnce();
  EXPECT_EQ(h.service().status().malformedLines, malformed + 1);
  EXPECT_EQ(h.service().status().skipped["CONTINUE"].files, 2); // and the dev data's broken line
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

} // namespace
