/*
 * Tests for the task records: the list response, the task summary, the detail with its timeline,
 * and the event text built from a timeline payload. Summary fields read the snake_case key first
 * and fall back to camelCase, while timeline events prefer camelCase. A list total falls back to
 * the number of decoded items. modificationDetail turns an event type and payload into one line,
 * shortening some parts to sixty UTF-16 code units plus an ellipsis.
 */
#include "models/task_detail.h"
#include "models/task_list_response.h"
#include "models/task_summary.h"
#include "models/task_timeline_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using models::DecodeError;
using models::TaskDetail;
using models::TaskListResponse;
using models::TaskSummary;
using models::TaskTimelineEvent;
namespace json = models::json;

TEST(TaskRecords, ListBodyCountsAndPrecedence) {
  // With no items and no count key, the total is zero.
  const TaskListResponse empty = TaskListResponse::fromJson(json::parse("{}"));
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.totalCount, 0);

  const TaskListResponse two =
      TaskListResponse::fromJson(json::parse(R"({"items": [{"id": "a:1"}, {"id": "b:2"}]})"));
  ASSERT_EQ(two.items.size(), 2U);
  EXPECT_EQ(two.items[1].id, "b:2");
  // With no count key, the total equals the number of decoded items, here 2.
  EXPECT_EQ(two.totalCount, 2);

  struct Case {
    const char* body;
    std::int64_t total;
  };
  // totalCount beats total_count, and a null totalCount defers to it. An explicit total_count of 0
  // wins over the one-item length.
  for (const Case& c : std::vector<Case>{
           {R"({"totalCount": 7, "total_count": 9})", 7},
           {R"({"totalCount": null, "total_count": 9})", 9},
           {R"({"items": [{"id": "x"}], "total_count": 0})", 0},
       }) {
    EXPECT_EQ(TaskListResponse::fromJson(json::parse(c.body)).totalCount, c.total) << c.body;
  }
}

TEST(TaskRecords, SummaryDefaultsFromOnlyAnId) {
  // Only id is required. The source tool defaults to empty text, status defaults to "ACTIVE", the
  // counts default to zero, and the optional text fields stay unset.
  const TaskSummary t = TaskSummary::fromJson(json::parse(R"({"id": "cursor:1"})"));
  EXPECT_EQ(t.id, "cursor:1");
  EXPECT_EQ(t.sourceTool, "");
  EXPECT_EQ(t.status, "ACTIVE");
  EXPECT_EQ(t.retryCount, 0);
  EXPECT_EQ(t.inputTokens, 0);
  EXPECT_EQ(t.outputTokens, 0);
  EXPECT_FALSE(t.title || t.startedAt || t.endedAt || t.repoName || t.gitBranch || t.projectRoot);
}

TEST(TaskRecords, SummaryReadsSnakeCaseFirstAndCamelCaseAsFallBack) {
  // Both spellings are given with different values, and the snake_case value wins each time.
  const TaskSummary snake = TaskSummary::fromJson(json::parse(R"({
    "id": "cursor:1", "source_tool": "cursor", "sourceTool": "claude", "status": "DONE",
    "retry_count": 2, "retryCount": 5, "title": "Fix", "started_at": "s", "startedAt": "S",
    "ended_at": "e", "input_tokens": 10, "output_tokens": 20, "repo_name": "r",
    "git_branch": "main", "project_root": "/p"})"));
  EXPECT_EQ(snake.sourceTool, "cursor");
  EXPECT_EQ(snake.status, "DONE");
  EXPECT_EQ(snake.retryCount, 2);
  EXPECT_EQ(snake.title, QString("Fix"));
  EXPECT_EQ(snake.startedAt, QString("s"));
  EXPECT_EQ(snake.endedAt, QString("e"));
  EXPECT_EQ(snake.inputTokens, 10);
  EXPECT_EQ(snake.outputTokens, 20);
  EXPECT_EQ(snake.repoName, QString("r"));
  EXPECT_EQ(snake.gitBranch, QString("main"));
  EXPECT_EQ(snake.projectRoot, QString("/p"));

  // A null source_tool counts as absent, so sourceTool is used.
  const TaskSummary camel = TaskSummary::fromJson(json::parse(R"({
    "id": "x", "source_tool": null, "sourceTool": "claude", "retryCount": 5, "startedAt": "S",
    "endedAt": "E", "inputTokens": 1, "outputTokens": 2, "repoName": "R", "gitBranch": "B",
    "projectRoot": "P"})"));
  EXPECT_EQ(camel.sourceTool, "claude");
  EXPECT_EQ(camel.retryCount, 5);
  EXPECT_EQ(camel.startedAt, QString("S"));
  EXPECT_EQ(camel.endedAt, QString("E"));
  EXPECT_EQ(camel.inputTokens, 1);
  EXPECT_EQ(camel.outputTokens, 2);
  EXPECT_EQ(camel.repoName, QString("R"));
  EXPECT_EQ(camel.gitBranch, QString("B"));
  EXPECT_EQ(camel.projectRoot, QString("P"));
}

TEST(TaskRecords, DetailIsASummaryWithItsTimelineInOrder) {
  // The blank title makes displayLabel fall back to the short id. The first event gives eventType
  // EDIT and event_type SUBAGENT, and EDIT wins, so events prefer camelCase, the opposite of
  // summaries. The second event uses only snake keys.
  const TaskDetail d = TaskDetail::fromJson(json::parse(R"({
    "id": "claude:42", "title": "  ", "source_tool": "claude",
    "timeline": [
      {"eventType": "EDIT", "event_type": "SUBAGENT", "summary": "s1", "occurredAt": "t1",
       "isRetrySignal": true, "payload": {"z": 1, "a": [2.0, "x"]}},
      {"event_type": "NOTE", "occurred_at": "t2", "is_retry_signal": false}
    ]})"));
  EXPECT_EQ(d.displayLabel(), "42");
  EXPECT_EQ(d.sourceTool, "claude");
  ASSERT_EQ(d.timeline.size(), 2U);
  EXPECT_EQ(d.timeline[0].eventType, "EDIT");
  EXPECT_EQ(d.timeline[0].summary, "s1");
  EXPECT_EQ(d.timeline[0].occurredAt, "t1");
  EXPECT_TRUE(d.timeline[0].isRetrySignal);
  EXPECT_EQ(json::plainText(d.timeline[0].payload), "{z: 1, a: [2.0, x]}");
  EXPECT_EQ(d.timeline[1].eventType, "NOTE");
  EXPECT_EQ(d.timeline[1].occurredAt, "t2");
  EXPECT_FALSE(d.timeline[1].isRetrySignal);
  // An event without a payload gets an empty object rather than null.
  EXPECT_TRUE(d.timeline[1].payload.is_object() && d.timeline[1].payload.empty());
}

TEST(TaskRecords, WrongShapesFailTheDecode) {
  // Items must be an array of objects with a string id. A wrong snake value fails even beside a
  // good camel one, since the snake key is read first. A null status is fine, but input_tokens 1.5
  // is not.
  const std::vector<std::string> listBodies = {
      R"({"items": {}})",
      R"({"items": [1]})",
      R"({"items": [{}]})",
      R"({"items": [{"id": null}]})",
      R"({"items": [{"id": 5}]})",
      R"({"items": [{"id": "a", "retry_count": 2.0}]})",
      R"({"items": [{"id": "a", "retry_count": "2", "retryCount": 2}]})",
      R"({"items": [{"id": "a", "sourceTool": 1}]})",
      R"({"items": [{"id": "a", "title": 1}]})",
      R"({"items": [{"id": "a", "status": null, "input_tokens": 1.5}]})",
      R"({"totalCount": "7"})",
      R"({"totalCount": 7.0})",
  };
  for (const std::string& body : listBodies) {
    EXPECT_THROW(TaskListResponse::fromJson(json::parse(body)), DecodeError) << body;
  }
  // A detail needs an id, and its timeline must be an array of objects. The payload must be an
  // object, so an array or a string is refused. A wrong camel eventType fails despite a good
  // event_type.
  const std::vector<std::string> detailBodies = {
      R"({})",
      R"({"id": "a", "timeline": {}})",
      R"({"id": "a", "timeline": ["EDIT"]})",
      R"({"id": "a", "timeline": [{"payload": []}]})",
      R"({"id": "a", "timeline": [{"payload": "x"}]})",
      R"({"id": "a", "timeline": [{"isRetrySignal": "true"}]})",
      R"({"id": "a", "timeline": [{"eventType": 3, "event_type": "EDIT"}]})",
      R"({"id": "a", "timeline": [{"occurred_at": 0}]})",
      R"({"id": "a", "timeline": [{"summary": false}]})",
  };
  for (const std::string& body : detailBodies) {
    EXPECT_THROW(TaskDetail::fromJson(json::parse(body)), DecodeError) << body;
  }
  // A null timeline and a null status are accepted like absent keys.
  EXPECT_NO_THROW(TaskDetail::fromJson(json::parse(R"({"id": "a", "timeline": null,
      "status": null})")));
}

TEST(TaskRecords, FormatTaskIdAndDisplayLabel) {
  struct Case {
    const char* id;
    const char* shortId;
  };
  // formatTaskId keeps the text after the first colon, trimmed. If that text trims to nothing, the
  // whole id is returned unchanged, as with "abc:   ". With no colon, the id is returned as is,
  // and ":x" gives "x".
  for (const Case& c : std::vector<Case>{{"cursor:abc-123", "abc-123"},
                                         {"cursor:  abc  ", "abc"},
                                         {"a:b:c", "b:c"},
                                         {"abc:", "abc:"},
                                         {"abc:   ", "abc:   "},
                                         {"abc", "abc"},
                                         {":x", "x"},
                                         {"", ""}}) {
    EXPECT_EQ(TaskSummary::formatTaskId(c.id), QString(c.shortId)) << c.id;
  }
  TaskSummary task;
  task.id = "claude:42";
  EXPECT_EQ(task.displayLabel(), "42");
  // displayLabel trims the title and falls back to the short id when nothing is left.
  task.title = "   ";
  EXPECT_EQ(task.displayLabel(), "42");
  task.title = "  Fix login  ";
  EXPECT_EQ(task.displayLabel(), "Fix login");
}

// Builds a bare event from a type, a payload and a summary, and returns its modificationDetail.
QString detail(const char* type, const std::string& payload, const char* summary = "") {
  TaskTimelineEvent event;
  event.eventType = type;
  event.summary = summary;
  event.payload = json::parse(payload);
  return event.modificationDetail();
}

TEST(TaskRecords, ModificationDetailTable) {
  struct Case {
    const char* type;
    std::string payload;
    const char* expected;
  };
  // EDIT uses a non-empty note, then the file even when empty ("Modified "), then the search text,
  // then "Code edit". TOKEN_USAGE needs a model and shows each count in plain-text form, or "?"
  // when absent. Any other or differently cased type falls back to the event summary.
  const std::vector<Case> cases = {
      {"EDIT", R"({"note": "", "file": "lib/a.ts"})", "Modified lib/a.ts"},
      {"EDIT", R"({"note": "Renamed x", "file": "lib/a.ts"})", "Renamed x"},
      {"EDIT", R"({"file": "", "search": "s"})", "Modified "},
      {"EDIT", R"({"search": "old[x]"})", "Edit: old[x]"},
      {"EDIT", R"({"note": null, "file": null})", "Code edit"},
      {"EDIT", "{}", "Code edit"},
      {"TEST_FAIL", R"({"test": "login works", "error": "e"})", "Test failed: login works"},
      {"TEST_FAIL", R"({"error": "boom"})", "Test error: boom"},
      {"TEST_FAIL", "{}", "Test failure"},
      {"DIFF_REJECTED", R"({"note": "no", "error": "e"})", "no"},
      {"DIFF_REJECTED", R"({"note": "", "error": "conflict"})", "Rejected: conflict"},
      {"DIFF_REJECTED", "{}", "Diff rejected"},
      {"COMPACTION", R"({"summary": ""})", "Context compacted: "},
      {"COMPACTION", "{}", "Context compaction"},
      {"TOKEN_USAGE", R"({"model": "m-large"})", "m-large: ? in / ? out"},
      {"TOKEN_USAGE", R"({"model": "m-large", "inputTokens": 1200, "outputTokens": 300})",
       "m-large: 1200 in / 300 out"},
      {"TOKEN_USAGE", R"({"model": "m", "inputTokens": 2.5, "outputTokens": "7"})",
       "m: 2.5 in / 7 out"},
      {"TOKEN_USAGE", R"({"inputTokens": 1200, "outputTokens": 300})", "Token usage"},
      {"SUBAGENT", R"({"name": "explorer"})", "Subagent: explorer"},
      {"SUBAGENT", "{}", "Subagent task"},
      {"TOOL_USAGE", R"({"runCommands": 3, "readFiles": 5})", "Ran 3 commands, read 5 files"},
      {"TOOL_USAGE", "{}", "Tool usage"},
      {"TOOL_USAGE", R"({"runCommands": 3})", "Ran 3 commands, read ? files"},
      {"TOOL_USAGE", R"({"readFiles": 5, "runCommands": null})", "Ran ? commands, read 5 files"},
      {"SESSION_START", R"({"initialQuery": "fix the build"})", "Query: fix the build"},
      {"SESSION_START", "{}", "Session started"},
      // The type is compared exactly.
      {"edit", R"({"file": "a"})", "sum"},
      {"NOTE", R"({"file": "a"})", "sum"},
      // A key read as text that holds another type counts as absent.
      {"EDIT", R"({"note": 5, "file": ["a"], "search": "s"})", "Edit: s"},
      {"TEST_FAIL", R"({"test": 12})", "Test failure"},
      {"TOKEN_USAGE", R"({"model": 1, "inputTokens": 2})", "Token usage"},
      {"SUBAGENT", R"({"name": {"n": 1}})", "Subagent task"},
  };
  for (const Case& c : cases) {
    // Every case passes "sum" as the summary, so an expected "sum" marks the fallback path.
    EXPECT_EQ(detail(c.type, c.payload, "sum"), QString::fromUtf8(c.expected))
        << c.type << " " << c.payload;
  }
  EXPECT_EQ(detail("NOTE", "{}", ""), "");
}

TEST(TaskRecords, ShorteningCountsUtf16CodeUnits) {
  const std::string sixty(60, 'a');
  // Sixty characters fit the limit exactly and are kept. Sixty-one are cut to sixty followed by
  // the U+2026 ellipsis.
  EXPECT_EQ(detail("EDIT", R"({"search": ")" + sixty + R"("})"),
            "Edit: " + QString::fromStdString(sixty));
  EXPECT_EQ(detail("SESSION_START", R"({"initialQuery": ")" + sixty + R"(b"})"),
            "Query: " + QString::fromStdString(sixty) + QChar(0x2026));
  for (const char* type : {"TEST_FAIL", "DIFF_REJECTED"}) {
    const QString text = detail(type, R"({"error": ")" + sixty + R"(bc"})");
    EXPECT_TRUE(text.endsWith(QString::fromStdString(sixty) + QChar(0x2026))) << type;
  }
  EXPECT_TRUE(detail("COMPACTION", R"({"summary": ")" + sixty + R"(!"})").endsWith(QChar(0x2026)));
  // Not shortened: the note, file, test, name and model are used whole.
  EXPECT_EQ(detail("EDIT", R"({"file": ")" + sixty + R"(xyz"})"),
            "Modified " + QString::fromStdString(sixty) + "xyz");

  // "é" is one code unit; "😀" is two. 59 ASCII + "😀" is 61 units, cut inside
  // the pair: the pair goes whole rather than leaving half a character.
  const QString accented = QString(59, QChar('e')) + QString::fromUtf8("é");
  EXPECT_EQ(TaskTimelineEvent::shorten(accented), accented);
  const QString emoji = QString(59, QChar('e')) + QString::fromUtf8("😀");
  EXPECT_EQ(emoji.size(), 61);
  EXPECT_EQ(TaskTimelineEvent::shorten(emoji), QString(59, QChar('e')) + QChar(0x2026));
  // 58 units plus the two-unit pair plus "tail" is 64 units. The cut at 60 falls just after the
  // pair, so the pair stays whole.
  const QString emojiFits = QString(58, QChar('e')) + QString::fromUtf8("😀") + "tail";
  EXPECT_EQ(TaskTimelineEvent::shorten(emojiFits),
            QString(58, QChar('e')) + QString::fromUtf8("😀") + QChar(0x2026));
}

} // namespace
