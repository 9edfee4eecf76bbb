// The generic JSONL and plaintext readers on fixtures in the formats the
// tools write (Continue's dev data, Aider's chat history).

#include "collector_harness.h"
#include "manager/collectors/file_finder.h"
#include "manager/collectors/generic_jsonl_parser.h"
#include "manager/collectors/plaintext_parser.h"
#include "manager/sql/connection.h"
#include "manager/store/store_writer.h"
#include "manager/util/timestamps.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace {

using manager_test::CollectorHarness;

std::string onlyTaskId(CollectorHarness& h) {
  std::string id;
  h.db().read([&](manager::sql::Connection& db) {
    id = db.execAndGet("SELECT id FROM tasks").getString();
  });
  return id;
}

TEST(PlaintextCollector, ReadsAiderChatHistory) {
  CollectorHarness h("AIDER", "aider"); // Aider's own pattern and format: nothing to set
  h.service().pollOnce();
  ASSERT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), 1);
  const std::string id = onlyTaskId(h);
  EXPECT_EQ(id.rfind("AIDER:", 0), 0u);
  const auto task = h.task(id);
  EXPECT_EQ(task["title"], "make the parser accept CRLF");
  EXPECT_EQ(task["repo_name"], "repo");
  // Usage lines: 12k + 2,400 (of which Aider says 1,000 were written to the
  // cache; +500 read from it) + 3k in.
  EXPECT_EQ(task["input_tokens"], 12000 + 2400 + 500 + 3000);
  EXPECT_EQ(task["output_tokens"], 1100 + 300 + 250);
  // A test failure, the edit of parser.cpp after it, and the malformed edit.
  EXPECT_EQ(task["retry_count"], 3);
  const std::map<std::string, int> expected{{"SESSION_START", 1}, {"TOKEN_USAGE", 3},
                                            {"EDIT", 3},          {"TEST_FAIL", 1},
                                            {"TOOL_ERROR", 1},    {"SESSION_END", 1}};
  EXPECT_EQ(h.eventCounts(id), expected);
  // "2026-05-01 10:00:00" carries no zone: the local time of that day.
  std::tm local{};
  local.tm_year = 126;
  local.tm_mon = 4;
  local.tm_mday = 1;
  local.tm_hour = 10;
  local.tm_isdst = -1;
  EXPECT_EQ(task["started_at"], manager::util::Timestamps::format(std::mktime(&local) * 1000LL));
  for (const auto& event : task["timeline"]) {
    if (event["eventType"] == "TOKEN_USAGE") {
      EXPECT_EQ(event["payload"]["model"], "gpt-4o");
    }
  }
}

TEST(PlaintextCollector, TimesAndTokenFiguresAreRead) {
  using manager::collectors::PlaintextParser;
  const std::pair<const char*, const char*> times[] = {
      {"2026-05-01T10:00:00Z started", "2026-05-01T10:00:00.000Z"},
      {"[2026-05-01 10:00:00.250+02:00] INFO run", "2026-05-01T08:00:00.250Z"},
      {"at 2026-05-01T10:00:00-0130 x", "2026-05-01T11:30:00.000Z"}};
  for (const auto& [line, expected] : times) {
    const auto ms = PlaintextParser::findTime(line);
    ASSERT_TRUE(ms.has_value()) << line;
    EXPECT_EQ(manager::util::Timestamps::format(*ms), expected) << line;
  }
  EXPECT_FALSE(PlaintextParser::findTime("no time 2026-05-01 here").has_value());
  const std::pair<const char*, std::int64_t> figures[] = {
      {"12k", 12000}, {"1.1k", 1100}, {"2,400", 2400}, {"2M", 2000000}, {"abc", 0}, {"", 0}};
  for (const auto& [text, expected] : figures) {
    EXPECT_EQ(PlaintextParser::tokenFigure(text), expected) << text;
  }
}

TEST(GenericJsonlCollector, ReadsContinueDevData) {
  CollectorHarness h("CONTINUE", "continue");
  h.service().pollOnce();
  // Dev data files hold one event kind each and no session: one task per file.
  // tokensGenerated's two requests, which no session holds, go to the day's
  // chat task, and a file that gives no event gives no task.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks WHERE id = 'CONTINUE:tokensGenerated'"), 0);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'TOKEN_USAGE' AND task_id <> "
                     "'CONTINUE:0f6e2d5a-1111-4222-8333-444455556666'"),
            h.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'TOKEN_USAGE' AND task_id = "
                     "'CONTINUE:chat:2026-06-01'"));
  EXPECT_EQ(h.scalar("SELECT SUM(input_tokens + output_tokens) FROM events WHERE task_id = "
                     "'CONTINUE:chat:2026-06-01'"),
            1200 + 800 + 300 + 100);

  const auto tools = h.task("CONTINUE:toolUsage");
  // The failed command, the edit of a.ts after it, the rejected edit of b.ts.
  EXPECT_EQ(tools["retry_count"], 3);
  const std::map<std::string, int> expected{
      {"EDIT", 2}, {"TOOL_ERROR", 1}, {"DIFF_REJECTED", 1}, {"SESSION_END", 1}};
  EXPECT_EQ(h.eventCounts("CONTINUE:toolUsage"), expected);
  EXPECT_EQ(tools["status"], "ABANDONED"); // its last signal is the rejection
  EXPECT_EQ(h.service().status().malformedLines, 1);
}

TEST(GenericJsonlCollector, TimesInSecondsMillisecondsAndText) {
  using manager::collectors::GenericJsonlParser;
  const std::pair<nlohmann::json, std::optional<std::int64_t>> cases[] = {
      {1780000000, 1780000000000},      {1780000000.5, 1780000000500},
      {1780000000123LL, 1780000000123}, {"2026-06-01T08:00:00Z", 1780300800000},
      {"yesterday", std::nullopt},      {42, std::nullopt}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(GenericJsonlParser::timeOf(value), expected) << value.dump();
  }
}

TEST(CollectorSettings, PatternAndFormatChooseWhatIsRead) {
  CollectorHarness h("AIDER", "aider");
  // The default pattern finds no JSONL in an Aider folder.
  manager::store::StoreWriter(h.db()).putCollectorConfigs({{"AIDER", "*.jsonl", "jsonl"}});
  h.service().pollOnce();
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), 0);
  // The right pattern read as JSONL: every line is malformed, nothing is made.
  manager::store::StoreWriter(h.db()).putCollectorConfigs(
      {{"AIDER", ".aider.chat.history.md", "jsonl"}});
  h.service().pollOnce();
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_GT(h.service().status().malformedLines, 0);
}

TEST(FileFinder, PatternsMatchFileNames) {
  using manager::collectors::FileFinder;
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"", "abc.jsonl", true},
      {"*.jsonl", "abc.jsonl", true},
      {"*.jsonl", "abc.json", false},
      {"*.jsonl", ".hidden.jsonl", false},
      {".aider.chat.history.md", ".aider.chat.history.md", true},
      {"*.log", "a.jsonl", false},
      {"agent-*.jsonl", "agent-1.jsonl", true}};
  for (const auto& [pattern, name, expected] : cases) {
    EXPECT_EQ(FileFinder::matches(pattern, name), expected) << pattern << " " << name;
  }
}

} // namespace
