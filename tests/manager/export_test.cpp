#include "manager/report/export_writer.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "report_fixture.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using manager::report::ExportFormat;
using manager::report::ExportKind;
using manager::report::ExportWriter;
using manager::report::ReportQuery;
using manager_test::ReportFixture;

class ExportTest : public testing::Test {
protected:
  // The whole export, and the sizes of the chunks it came in.
  std::string run(ExportKind kind, ExportFormat format, const ReportQuery& query = {},
                  std::int64_t pageRows = ExportWriter::kPageRows) {
    std::string out;
    ExportWriter writer(
        kind, format,
        [&](std::string_view chunk) {
          out.append(chunk);
          return true;
        },
        pageRows);
    fixture_.db().read([&](manager::sql::Connection& c) { rows_ = writer.write(c, query); });
    return out;
  }

  // The CSV as Python's csv module reads it back.
  Json readByPython(const std::string& csv) {
    const std::string path = dir_.path() + "/export.csv";
    std::ofstream(path, std::ios::binary) << csv;
    const std::string command = "python3 -c 'import csv, json, sys; "
                                "print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\", "
                                "encoding=\"utf-8\")))))' " +
                                path;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      text.append(buffer, n);
    }
    EXPECT_EQ(pipe != nullptr ? ::pclose(pipe) : -1, 0) << text;
    return Json::parse(text);
  }

  ReportFixture fixture_;
  manager_test::TempDir dir_;
  std::int64_t rows_ = -1;
};

TEST_F(ExportTest, CsvIsReadBackWholeByPythonsCsvModule) {
  const std::string tasks = run(ExportKind::Tasks, ExportFormat::Csv);
  // Every record ends with CRLF, the header too.
  EXPECT_EQ(tasks.rfind("taskId,sourceTool,agentId,status,title,startedAt,endedAt,repoName,"
                        "gitBranch,projectRoot,retryCount,inputTokens,outputTokens,costUsd,"
                        "costSource\r\n",
                        0),
            0u);
  EXPECT_EQ(tasks.substr(tasks.size() - 2), "\r\n");
  // The quoted title holds a comma, quotes and a line feed; the field as written.
  EXPECT_NE(tasks.find(",\"Fix \"\"cart\"\", totals\nand tax\","), std::string::npos) << tasks;
  const Json table = readByPython(tasks);
  ASSERT_EQ(table.size(), 5u) << table.dump();
  EXPECT_EQ(rows_, 4);
  std::vector<std::string> ids;
  std::vector<std::string> titles;
  for (std::size_t i = 1; i < table.size(); ++i) {
    ASSERT_EQ(table[i].size(), table[0].size()) << table[i].dump();
    ids.push_back(table[i][0]);
    titles.push_back(table[i][4]);
  }
  // In order of their start.
  EXPECT_EQ(ids, (std::vector<std::string>{"aider:3", "cline:4", "claude:1", "cursor:2"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"", "Deploy script", "Fix \"cart\", totals\nand tax",
                                              "Pin CI image, again"}));
  // claude:1: its stored totals (input with the cache) and its requests' cost.
  EXPECT_EQ(table[3][11], "4600");
  EXPECT_EQ(table[3][12], "500");
  EXPECT_NEAR(std::stod(table[3][13].get<std::string>()), 0.006675 + 0.01065, 1e-12);
  EXPECT_EQ(table[3][14], "prices");
  EXPECT_EQ(table[1][13], ""); // no price, no cost
  EXPECT_EQ(table[1][14], "");

  const Json events = readByPython(run(ExportKind::Events, ExportFormat::Csv));
  ASSERT_EQ(events.size(), 1u + 10u);
  EXPECT_EQ(events[0][13], "summary");
  EXPECT_EQ(events[0][15], "costSource");
  EXPECT_EQ(events[3][13], "Edited a, \"b\"");
  EXPECT_EQ(Json::parse(events[3][14].get<std::string>()), Json::parse(R"({"file":"src/a.cpp"})"));
}

TEST_F(ExportTest, JsonLinesComeInTimeOrderWhateverThePageSize) {
  std::string first;
  for (const std::int64_t pageRows : {1, 2, 3, 10, 4096}) {
    const std::string lines = run(ExportKind::Events, ExportFormat::Jsonl, {}, pageRows);
    if (first.empty()) {
      first = lines;
    }
    // Three events share 18:20:00 on the 8th: pages split them without a loss or a repeat.
    EXPECT_EQ(lines, first) << pageRows;
    EXPECT_EQ(rows_, 10) << pageRows;
  }
  std::istringstream in(first);
  std::vector<Json> events;
  for (std::string line; std::getline(in, line);) {
    events.push_back(Json::parse(line));
  }
  ASSERT_EQ(events.size(), 10u);
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_LE(events[i - 1]["occurredAt"].get<std::string>(),
              events[i]["occurredAt"].get<std::string>());
  }
  EXPECT_EQ(events[0]["model"], "mystery-model");
  EXPECT_EQ(events[0]["costUsd"], nullptr);
  EXPECT_EQ(events[0]["costSource"], nullptr);
  EXPECT_EQ(events[2]["isRetrySignal"], true);
  EXPECT_EQ(events[2]["payload"], Json::parse(R"({"file":"src/a.cpp"})"));
  EXPECT_EQ(events.back()["taskId"], "cursor:2");
  EXPECT_EQ(events.back()["outputTokens"], 500);
}

// A payload over several lines, or one that is no JSON (written by hand or
// by an older manager), still makes one line each.
TEST_F(ExportTest, EveryPayloadStaysOnItsLine) {
  fixture_.db().write([](manager::sql::Connection& c) {
    manager::sql::Statement update(c, "UPDATE events SET payload = ? WHERE task_id = ?");
    update.bind(1, std::string("{\n  \"a\": [1,\n 2]\n}"));
    update.bind(2, std::string("cursor:2"));
    update.exec();
    manager::sql::Statement broken(c, "UPDATE events SET payload = ? WHERE task_id = ?");
    broken.bind(1, std::string("not {json"));
    broken.bind(2, std::string("claude:1"));
    broken.exec();
  });
  std::istringstream in(run(ExportKind::Events, ExportFormat::Jsonl));
  std::vector<Json> events;
  for (std::string line; std::getline(in, line);) {
    events.push_back(Json::parse(line));
  }
  ASSERT_EQ(events.size(), 10u);
  for (const Json& event : events) {
    if (event["taskId"] == "cursor:2") {
      EXPECT_EQ(event["payload"], Json::parse(R"({"a":[1,2]})"));
    } else if (event["taskId"] == "claude:1") {
      EXPECT_EQ(event["payload"], "not {json");
    }
  }
}

TEST_F(ExportTest, TheFiltersAndTheRangeOfTheReports) {
  struct Case {
    const char* name;
    ExportKind kind;
    ReportQuery query;
    std::int64_t rows;
  };
  const auto query = [](auto change) {
    ReportQuery q;
    change(q);
    return q;
  };
  const std::vector<Case> cases = {
      {"events since the 9th", ExportKind::Events,
       query([](ReportQuery& q) { q.fromMs = ReportFixture::at("2026-03-09T00:00:00Z"); }), 5},
      {"events until the 8th", ExportKind::Events,
       query([](ReportQuery& q) { q.toMs = ReportFixture::at("2026-03-08T23:59:59.999Z"); }), 5},
      {"tasks started on the 10th", ExportKind::Tasks,
       query([](ReportQuery& q) { q.fromMs = ReportFixture::at("2026-03-10T00:00:00Z"); }), 1},
      {"events of a project", ExportKind::Events, query([](ReportQuery& q) { q.project = "shop"; }),
       2},
      {"tasks of an agent", ExportKind::Tasks, query([](ReportQuery& q) { q.agentId = "a1"; }), 2},
      {"tasks that used a model", ExportKind::Tasks,
       query([](ReportQuery& q) { q.model = "gpt-4o"; }), 2},
      {"events of a tool", ExportKind::Events,
       query([](ReportQuery& q) { q.sourceTool = "CURSOR"; }), 3},
      {"a tool that ran nothing", ExportKind::Tasks,
       query([](ReportQuery& q) { q.sourceTool = "WARP"; }), 0},
  };
  for (const Case& c : cases) {
    const std::string csv = run(c.kind, ExportFormat::Csv, c.query, 2);
    EXPECT_EQ(rows_, c.rows) << c.name;
    EXPECT_EQ(readByPython(csv).size(), static_cast<std::size_t>(c.rows + 1)) << c.name;
  }
}

// Titles, repositories and branches come from logs and from any agent that
// pushes to a hub: in CSV none of them reaches a spreadsheet as a formula,
// while JSON lines keep them exactly.
TEST_F(ExportTest, FormulaLikeTextsAreTextInCsvAndExactInJsonLines) {
  const std::string title = "=HYPERLINK(\"http://evil.example\",\"open\")";
  fixture_.db().write([&](manager::sql::Connection& c) {
    manager::sql::Statement update(
        c, "UPDATE tasks SET title = ?, repo_name = '@SUM(1+1)', git_branch = '-1+2' "
           "WHERE id = 'cline:4'");
    update.bind(1, title);
    EXPECT_EQ(update.exec(), 1);
  });
  const Json table = readByPython(run(ExportKind::Tasks, ExportFormat::Csv));
  ASSERT_EQ(table[2][0], "cline:4");
  EXPECT_EQ(table[2][4], "'" + title);
  EXPECT_EQ(table[2][7], "'@SUM(1+1)");
  EXPECT_EQ(table[2][8], "'-1+2");
  EXPECT_EQ(table[2][11], "200"); // numbers as they are
  std::istringstream lines(run(ExportKind::Tasks, ExportFormat::Jsonl));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  const Json task = Json::parse(line);
  EXPECT_EQ(task["taskId"], "cline:4");
  EXPECT_EQ(task["title"], title);
  EXPECT_EQ(task["repoName"], "@SUM(1+1)");
  EXPECT_EQ(task["gitBranch"], "-1+2");
}

TEST(ExportCsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" spaced ", " spaced "},
      {"Größe 🛒", "Größe 🛒"},
      // Formula-like texts are written as text.
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},
      {"a=b", "a=b"},
      {" =1", " =1"}};
  for (const auto& [field, written] : cases) {
    std::string out;
    ExportWriter::csvField(out, field);
    EXPECT_EQ(out, written) << field;
  }
}

} // namespace
