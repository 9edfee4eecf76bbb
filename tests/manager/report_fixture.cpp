/*
 * Fills a store with four tasks and their usage and edit events at chosen instants, so report
 * tests can compare against figures worked out by hand. It also sets the process time zone for the
 * length of one test. Every instant passes through ReportFixture::at, so each is an exact UTC
 * millisecond. ZoneGuard saves TZ before changing it and puts it back in its destructor.
 */
#include "report_fixture.h"

#include "manager/store/store_writer.h"
#include "manager/util/timestamps.h"

#include <ctime>

namespace manager_test {

namespace {

using Json = nlohmann::ordered_json;
using manager::store::EventRecord;
using manager::store::TaskRecord;

EventRecord usage(const char* when, const char* model, int in, int out, int cacheWrite = 0,
                  int cacheRead = 0) {
  return EventRecord{"TOKEN_USAGE", "usage", ReportFixture::at(when), false,
                     Json{{"model", model},
                          {"inputTokens", in},
                          {"outputTokens", out},
                          {"cacheWriteTokens", cacheWrite},
                          {"cacheReadTokens", cacheRead}}};
}

EventRecord edit(const char* when) {
  // The edit text holds a comma and double quotes. The hand-worked token totals count nothing for
  // edits.
  return EventRecord{"EDIT", "Edited a, \"b\"", ReportFixture::at(when), true,
                     Json{{"file", "src/a.cpp"}}};
}

// Every task starts ACTIVE. A missing agent, title, repository or folder stays empty, and the
// session test relies on those gaps: no title shows the id, and no repository shows the folder.
TaskRecord task(const char* id, const char* tool, std::optional<std::string> agent,
                const char* start, std::optional<std::string> title,
                std::optional<std::string> repo, std::optional<std::string> root) {
  TaskRecord t;
  t.id = id;
  t.sourceTool = tool;
  t.agentId = std::move(agent);
  t.status = "ACTIVE";
  t.title = std::move(title);
  t.startedMs = ReportFixture::at(start);
  t.repoName = std::move(repo);
  t.projectRoot = std::move(root);
  return t;
}

} // namespace

// Converts an ISO-8601 instant to epoch milliseconds. The parse result is dereferenced as it is,
// so callers pass only strings that parse.
std::int64_t ReportFixture::at(const char* iso) {
  return *manager::util::Timestamps::parse(iso);
}

// Prices per million tokens: claude-sonnet-4-20250514 3 in, 15 out, 3.75
// cache write, 0.30 cache read; gpt-4o 2.5 in, 10 out; mystery-model none.
//
//   day (UTC)   requests                                   cost
//   2026-03-01  mystery 500/50                             unpriced
//   2026-03-08  gpt-4o 100/10 at 18:20 and at 18:40        0.00035 each
//   2026-03-09  sonnet 1000/200/100/1000 at 23:55          0.006675
//   2026-03-10  sonnet 2000/300/0/500 at 00:05             0.01065
//               gpt-4o 2000/1000 at 14:05, 1000/500 15:05  0.015, 0.0075
//
// 18:20 and 18:40 UTC fall on two days in Asia/Kolkata (+05:30), 23:55 and
// 00:05 on one.
ReportFixture::ReportFixture() {
  manager::store::StoreWriter w(db_);
  w.upsertAgent({"a1", "Ada", {}, {}, {}, {}, {}, {}, 0});
  w.upsertAgent({"a2", "Bo", {}, {}, {}, {}, {}, {}, 0});
  w.putTask(task("aider:3", "AIDER", std::nullopt, "2026-03-01T10:00:00Z", std::nullopt,
                 std::nullopt, "/w/Tools"),
            {usage("2026-03-01T10:01:00Z", "mystery-model", 500, 50)});
  w.putTask(task("cline:4", "CLINE", "a1", "2026-03-08T18:00:00Z", "Deploy script", std::nullopt,
                 "/home/dev/src/shop-api"),
            {usage("2026-03-08T18:20:00Z", "gpt-4o", 100, 10), edit("2026-03-08T18:20:00Z"),
             edit("2026-03-08T18:20:00Z"), usage("2026-03-08T18:40:00Z", "gpt-4o", 100, 10)});
  // This title holds quotes, a comma and a newline, which the session test reads back unchanged.
  w.putTask(task("claude:1", "CLAUDE_CODE", "a1", "2026-03-09T23:50:00Z",
                 "Fix \"cart\", totals\nand tax", "shop", "/home/dev/src/shop"),
            {usage("2026-03-09T23:55:00Z", "claude-sonnet-4-20250514", 1000, 200, 100, 1000),
             usage("2026-03-10T00:05:00Z", "claude-sonnet-4-20250514", 2000, 300, 0, 500)});
  w.putTask(task("cursor:2", "CURSOR", "a2", "2026-03-10T14:00:00Z", "Pin CI image, again", "infra",
                 std::nullopt),
            {usage("2026-03-10T14:05:00Z", "gpt-4o", 2000, 1000), edit("2026-03-10T14:30:00Z"),
             usage("2026-03-10T15:05:00Z", "gpt-4o", 1000, 500)});
}

// The old value is copied before setenv, since the pointer getenv returned may not stay valid once
// the environment changes. tzset makes local-time conversions read the new TZ.
ZoneGuard::ZoneGuard(const char* zone) {
  if (const char* old = std::getenv("TZ")) {
    old_ = old;
  }
  setenv("TZ", zone, 1);
  tzset();
}

// When there was no TZ before, it is unset rather than left at the test's zone. tzset runs again
// so later conversions see the change.
ZoneGuard::~ZoneGuard() {
  if (old_) {
    setenv("TZ", old_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

} // namespace manager_test
