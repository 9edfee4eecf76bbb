#include "mcp_fixture.h"

#include "manager/store/store_writer.h"

#include <nlohmann/json.hpp>

namespace manager_test {

namespace {
using Json = nlohmann::ordered_json;
using manager::store::EventRecord;
using manager::store::TaskRecord;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

TaskRecord task(const char* id, const char* tool, const char* status, std::int64_t startedMs,
                const char* title) {
  TaskRecord t;
  t.id = id;
  t.sourceTool = tool;
  t.status = status;
  t.startedMs = startedMs;
  if (title != nullptr) {
    t.title = title;
  }
  if (std::string(status) != "ACTIVE") {
    t.endedMs = startedMs + 30 * kMinute;
  }
  return t;
}

EventRecord event(const char* type, std::int64_t at, bool retry, Json payload) {
  return EventRecord{type, type, at, retry, std::move(payload)};
}

} // namespace

void seedMcpFixture(manager::store::Database& db, std::int64_t nowMs) {
  manager::store::StoreWriter w(db);
  w.upsertAgent({"agent-1",
                 "Ada's laptop",
                 {},
                 "ada-mbp",
                 "ada",
                 {},
                 "CLAUDE_CODE",
                 nowMs,
                 nowMs - 60 * kDay});

  std::int64_t at = nowMs - 2 * kHour;
  TaskRecord one =
      task("CLAUDE_CODE:one", "CLAUDE_CODE", "COMPLETED", at, "Fix the 50% progress bar");
  one.agentId = "agent-1";
  one.repoName = "app";
  w.putTask(one, {event("SESSION_START", at, false, Json{{"initialQuery", "Fix the bar"}}),
                  event("EDIT", at + 1 * kMinute, false, Json{{"file", "src/a.ts"}}),
                  event("TEST_FAIL", at + 2 * kMinute, true, Json{{"test", "npm test"}}),
                  event("EDIT", at + 3 * kMinute, true, Json{{"file", "src/a.ts"}}),
                  event("TEST_FAIL", at + 4 * kMinute, true, Json{{"test", "npm test"}}),
                  event("EDIT", at + 5 * kMinute, true, Json{{"file", "src/a.ts"}}),
                  event("TOKEN_USAGE", at + 6 * kMinute, false,
                        Json{{"model", "claude-sonnet-4-5"},
                             {"inputTokens", 1000},
                             {"outputTokens", 200},
                             {"cacheWriteTokens", 100},
                             {"cacheReadTokens", 500}})});

  at = nowMs - 5 * kHour;
  TaskRecord two =
      task("CURSOR:two", "CURSOR", "ABANDONED", at, "Add login form to 500 pages, a-b test");
  two.agentId = "agent-1";
  w.putTask(two, {event("DIFF_REJECTED", at + kMinute, true, Json{{"tool", "Edit"}}),
                  event("DIFF_REJECTED", at + 2 * kMinute, true, Json{{"tool", "Edit"}}),
                  event("TEST_FAIL", at + 3 * kMinute, true, Json{{"test", "pytest -x"}}),
                  event("EDIT", at + 4 * kMinute, true, Json{{"file", "src/b.py"}}),
                  event("TOKEN_USAGE", at + 5 * kMinute, false,
                        Json{{"model", "gpt-4o"}, {"inputTokens", 2000}, {"outputTokens", 300}})});

  at = nowMs - 30 * kHour;
  w.putTask(
      task("CLAUDE_CODE:three", "CLAUDE_CODE", "ACTIVE", at, "Refactor the a_b helper"),
      {event("TEST_FAIL", at + kMinute, true, Json{{"test", "npm test"}}),
       event("TOKEN_USAGE", at + 2 * kMinute, false,
             Json{{"model", "claude-sonnet-4-5"}, {"inputTokens", 500}, {"outputTokens", 50}})});

  at = nowMs - 40 * kDay;
  w.putTask(task("AIDER:old", "AIDER", "COMPLETED", at, nullptr),
            {event("TOKEN_USAGE", at + kMinute, false,
                   Json{{"model", "ollama/qwen2.5-coder"}, {"inputTokens", 99}})});
}

} // namespace manager_test
