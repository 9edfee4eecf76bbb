#include "manager/report/export_writer.h"
#include "manager/sql/connection.h"
#include "manager/store/store_writer.h"
#include "manager/util/timestamps.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Exports over HTTP: behind the token, the dashboard's filters, and an
// answer larger than the server's flush size streamed whole.
class ExportHttpTest : public testing::Test {
protected:
  void SetUp() override {
    manager::store::StoreWriter writer(server_.db());
    // 3,000 events of about 300 bytes each: several parts of the streamed answer.
    for (int t = 0; t < 3; ++t) {
      manager::store::TaskRecord task;
      task.id = "claude:t" + std::to_string(t);
      task.sourceTool = t == 2 ? "CURSOR" : "CLAUDE_CODE";
      task.title = "Task, \"" + std::to_string(t) + "\"\nsecond line";
      task.startedMs = kStart + t * 3'600'000;
      std::vector<manager::store::EventRecord> events;
      for (int e = 0; e < 1000; ++e) {
        events.push_back({"TOKEN_USAGE", "usage " + std::to_string(e), task.startedMs + e * 1000,
                          false,
                          Json{{"model", "gpt-4o"},
                               {"inputTokens", 100 + e},
                               {"outputTokens", 10},
                               {"note", std::string(200, 'x')}}});
      }
      writer.putTask(task, events);
    }
  }

  // What the export writer gives for the same query, read directly.
  std::string direct(manager::report::ExportKind kind, manager::report::ExportFormat format,
                     const manager::report::ReportQuery& query = {}) {
    std::string out;
    manager::report::ExportWriter writer(kind, format, [&](std::string_view chunk) {
      out.append(chunk);
      return true;
    });
    server_.db().read([&](manager::sql::Connection& c) { (void)writer.write(c, query); });
    return out;
  }

  static constexpr std::int64_t kStart = 1'773'000'000'000; // 2026-03-08T20:00:00Z
  manager_test::RunningServer server_;
};

TEST_F(ExportHttpTest, StreamsTheSameRowsAsTheCommand) {
  auto client = server_.client();
  const auto events = client->Get("/api/v1/export/events");
  ASSERT_TRUE(events) << httplib::to_string(events.error());
  EXPECT_EQ(events->status, 200);
  EXPECT_EQ(events->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(events->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(events->get_header_value("Content-Disposition"),
            "attachment; filename=\"quillmark-events.csv\"");
  const std::string expected =
      direct(manager::report::ExportKind::Events, manager::report::ExportFormat::Csv);
  EXPECT_GT(expected.size(), 3u * 256 * 1024);
  EXPECT_EQ(events->body, expected);

  const auto tasks = client->Get("/api/v1/export/tasks?format=jsonl&sourceTool=CLAUDE_CODE");
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->status, 200);
  EXPECT_EQ(tasks->get_header_value("Content-Type"), "application/x-ndjson");
  manager::report::ReportQuery claude;
  claude.sourceTool = "CLAUDE_CODE";
  EXPECT_EQ(tasks->body, direct(manager::report::ExportKind::Tasks,
                                manager::report::ExportFormat::Jsonl, claude));
  EXPECT_EQ(std::count(tasks->body.begin(), tasks->body.end(), '\n'), 2);

  // From the third task's start: its events only.
  const std::string from = manager::util::Timestamps::format(kStart + 2 * 3'600'000);
  const auto recent = client->Get("/api/v1/export/events?format=jsonl&from=" + from);
  ASSERT_TRUE(recent);
  EXPECT_EQ(std::count(recent->body.begin(), recent->body.end(), '\n'), 1000);
  EXPECT_EQ(Json::parse(recent->body.substr(0, recent->body.find('\n')))["taskId"], "claude:t2");
}

TEST_F(ExportHttpTest, RefusedWithoutTheTokenAndForBadParameters) {
  struct Case {
    std::string path;
    bool token;
    int status;
  };
  const std::vector<Case> cases = {
      {"/api/v1/export/events", false, 401},
      {"/api/v1/export/tasks", false, 401},
      {"/api/v1/export/events?format=xlsx", true, 400},
      {"/api/v1/export/tasks?from=yesterday", true, 400},
      {"/api/v1/export/agents", true, 404},
  };
  for (const Case& c : cases) {
    const auto reply = server_.client(c.token)->Get(c.path);
    ASSERT_TRUE(reply) << c.path;
    EXPECT_EQ(reply->status, c.status) << c.path;
    EXPECT_TRUE(Json::parse(reply->body)["error"].is_string()) << c.path;
    EXPECT_EQ(reply->body.find("claude:t"), std::string::npos) << c.path;
  }
}

} // namespace
