// The Cline collector against hand-written task folders of both storage
// layouts (tests/manager/fixtures/cline), through the real store.

#include "collector_harness.h"
#include "manager/pricing/pricer.h"
#include "manager/store/store_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using manager_test::CollectorHarness;
using OJson = nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::string kClassic = "CLINE:1788256800000";
const std::string kSdk = "CLINE:sess-7f3a";
const std::string kUiMessages = "/tasks/1788256800000/ui_messages.json";

// The classic task, counted by hand: six requests (1200+800, 300+2000,
// 100+2200, 400+2500, 500+2600, 200+2700 in; 150, 200, 90, 120, 300, 100
// out), the denied edit, the edit that did not apply, the failing npm test,
// the write error and the edit of export.ts after those failures.
void expectClassicTask(CollectorHarness& h) {
  const auto task = h.task(kClassic);
  EXPECT_EQ(task["source_tool"], "CLINE");
  EXPECT_EQ(task["title"], "Fix the CSV export");
  EXPECT_EQ(task["project_root"], "/home/dev/csv-tool");
  EXPECT_EQ(task["repo_name"], "csv-tool");
  EXPECT_EQ(task["input_tokens"], 2000 + 2300 + 2300 + 2900 + 3100 + 2900);
  EXPECT_EQ(task["output_tokens"], 150 + 200 + 90 + 120 + 300 + 100);
  EXPECT_EQ(task["retry_count"], 5);
  EXPECT_EQ(task["started_at"], "2026-09-01T10:00:00.000Z");
  // It ended on a completion long ago.
  EXPECT_EQ(task["status"], "COMPLETED");
  EXPECT_EQ(task["ended_at"], "2026-09-01T10:10:17.500Z");
  const std::map<std::string, int> expected{
      {"SESSION_START", 1}, {"TOKEN_USAGE", 6}, {"EDIT", 2},        {"DIFF_REJECTED", 1},
      {"TOOL_ERROR", 2},    {"TEST_FAIL", 1},   {"INTERRUPTED", 1}, {"COMPACTION", 2},
      {"TOOL_USAGE", 2},    {"SESSION_END", 1}};
  EXPECT_EQ(h.eventCounts(kClassic), expected);

  EXPECT_EQ(h.firstEvent(kClassic, "SESSION_START")["payload"]["initialQuery"],
            "Fix the CSV export\nIt drops the header row");
  // The metadata's models by time, and the model a message names itself.
  std::vector<std::string> models;
  for (const auto& usage : h.events(kClassic, "TOKEN_USAGE")) {
    models.push_back(usage["payload"]["model"]);
  }
  EXPECT_EQ(models,
            (std::vector<std::string>{"claude-sonnet-4-5", "claude-sonnet-4-5", "claude-sonnet-4-5",
                                      "claude-sonnet-4-5", "gpt-4o", "claude-opus-4-1"}));
  std::vector<bool> editRetries;
  for (const auto& edit : h.events(kClassic, "EDIT")) {
    editRetries.push_back(edit["isRetrySignal"].get<bool>());
    EXPECT_EQ(edit["payload"]["file"], "src/export.ts");
  }
  EXPECT_EQ(editRetries, (std::vector<bool>{false, true}));
  const auto rejected = h.firstEvent(kClassic, "DIFF_REJECTED");
  EXPECT_EQ(rejected["payload"]["tool"], "editedExistingFile");
  EXPECT_EQ(rejected["payload"]["file"], "src/export.ts");
  EXPECT_EQ(rejected["occurredAt"], "2026-09-01T10:00:06.000Z");
  const auto testFail = h.firstEvent(kClassic, "TEST_FAIL");
  EXPECT_EQ(testFail["payload"]["test"], "npm test");
  EXPECT_NE(testFail["payload"]["error"].get<std::string>().find("FAIL src/export.test.ts"),
            std::string::npos);
  const auto diffError = h.firstEvent(kClassic, "TOOL_ERROR");
  EXPECT_EQ(diffError["payload"]["tool"], "diff");
  EXPECT_EQ(diffError["payload"]["file"], "src/export.ts");
  EXPECT_EQ(h.firstEvent(kClassic, "INTERRUPTED")["occurredAt"], "2026-09-01T10:00:11.000Z");
  const auto compactions = h.events(kClassic, "COMPACTION");
  ASSERT_EQ(compactions.size(), 2u);
  EXPECT_EQ(compactions[0]["payload"]["trigger"], "truncation");
  EXPECT_EQ(compactions[0]["payload"]["deletedRange"], OJson::array({2, 5}));
  EXPECT_EQ(compactions[1]["payload"]["trigger"], "auto");
  EXPECT_EQ(compactions[1]["payload"]["preTokens"], 90000);
  const auto tools = h.events(kClassic, "TOOL_USAGE");
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0]["payload"], (OJson{{"runCommands", 1}, {"readFiles", 1}}));
  EXPECT_EQ(tools[1]["payload"], (OJson{{"runCommands", 1}, {"readFiles", 0}}));
}

// The SDK session, counted by hand: six requests of the lead (900+3000,
// 50+3000, 60+3000, 40+3300, 30+3400, 20+3600 in) and one of the sub-agent
// (500 in, 40 out); the denied edit, the edit of login.ts after it, the
// failing npm test and the sub-agent's failed grep.
void expectSdkSession(CollectorHarness& h) {
  const auto task = h.task(kSdk);
  EXPECT_EQ(task["title"], "Add rate limiting to the login route");
  EXPECT_EQ(task["project_root"], "/home/dev/api-server");
  EXPECT_EQ(task["repo_name"], "api-server");
  EXPECT_EQ(task["input_tokens"], 3900 + 3050 + 3060 + 3340 + 3430 + 3620 + 500);
  EXPECT_EQ(task["output_tokens"], 120 + 300 + 280 + 30 + 200 + 60 + 40);
  EXPECT_EQ(task["retry_count"], 4);
  // The manifest says when it started and ended.
  EXPECT_EQ(task["status"], "COMPLETED");
  EXPECT_EQ(task["started_at"], "2026-09-02T08:00:00.000Z");
  EXPECT_EQ(task["ended_at"], "2026-09-02T08:20:00.000Z");
  const std::map<std::string, int> expected{
      {"SESSION_START", 1}, {"TOKEN_USAGE", 7}, {"EDIT", 3},       {"DIFF_REJECTED", 1},
      {"TEST_FAIL", 1},     {"TOOL_ERROR", 1},  {"TOOL_USAGE", 1}, {"SESSION_END", 1}};
  EXPECT_EQ(h.eventCounts(kSdk), expected);
  const auto end = h.firstEvent(kSdk, "SESSION_END")["payload"];
  EXPECT_EQ(end, (OJson{{"reason", "completed"}, {"exitCode", 0}}));
  std::vector<bool> editRetries;
  for (const auto& edit : h.events(kSdk, "EDIT")) {
    editRetries.push_back(edit["isRetrySignal"].get<bool>());
  }
  EXPECT_EQ(editRetries, (std::vector<bool>{false, true, false}));
  int sidechain = 0;
  for (const auto& usage : h.events(kSdk, "TOKEN_USAGE")) {
    if (usage["payload"].value("sidechain", false)) {
      ++sidechain;
      EXPECT_EQ(usage["payload"]["model"], "claude-haiku-4-5");
    } else {
      EXPECT_EQ(usage["payload"]["model"], "claude-sonnet-4-5");
    }
  }
  EXPECT_EQ(sidechain, 1);
  EXPECT_EQ(h.firstEvent(kSdk, "TEST_FAIL")["payload"]["test"], "npm test");
  EXPECT_EQ(h.firstEvent(kSdk, "TOOL_USAGE")["payload"],
            (OJson{{"runCommands", 1}, {"readFiles", 1}}));
}

TEST(ClineCollector, ReadsClassicTasksAndSdkSessions) {
  CollectorHarness h("CLINE", "cline");
  h.service().pollOnce();
  expectClassicTask(h);
  expectSdkSession(h);
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), 2);
  const auto status = h.service().status();
  EXPECT_EQ(status.malformedLines, 0);
  EXPECT_FALSE(status.lastError.has_value());
  // Only the task files were read: not the API history, not the compaction file.
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM ingestion_state"), 5);
}

// The stored pattern and format choose how appended logs are read; the
// documents are Cline's own and are read whatever they say.
TEST(ClineCollector, ReadsItsDocumentsWhateverThePatternAndFormatSay) {
  CollectorHarness h("CLINE", "cline");
  manager::store::StoreWriter(h.db()).putCollectorConfigs({{"CLINE", "*.log", "plaintext"}});
  h.service().pollOnce();
  expectClassicTask(h);
  expectSdkSession(h);
}

// The extension writes a request's message when it starts and fills in its
// counts when the response has streamed; messages are added at the end.
TEST(ClineCollector, AMessageUpdatedInPlaceCountsOnceWithItsLatestFigures) {
  CollectorHarness h("CLINE", "cline");
  const std::string path = h.logs() + kUiMessages;
  OJson messages = OJson::parse(CollectorHarness::readAll(path));
  OJson last = messages;
  last.erase(last.end() - 2, last.end()); // without the completion
  OJson& request = last.back();           // the last request, still streaming
  const OJson filled = OJson::parse(request["text"].get<std::string>());
  OJson streaming = filled;
  streaming["tokensIn"] = 200;
  streaming["tokensOut"] = 0;
  streaming["cacheReads"] = 0;
  request["text"] = streaming.dump();
  CollectorHarness::rewrite(path, last.dump(1));
  h.service().pollOnce();
  EXPECT_EQ(h.eventCounts(kClassic)["TOKEN_USAGE"], 6);
  EXPECT_EQ(h.task(kClassic)["output_tokens"], 150 + 200 + 90 + 120 + 300);

  request["text"] = filled.dump();
  CollectorHarness::rewrite(path, last.dump(1));
  h.service().pollOnce();
  CollectorHarness::rewrite(path, messages.dump(1));
  h.service().pollOnce();
  // The same events as one read of the finished file.
  expectClassicTask(h);
}

// How a task's last messages leave it once it went idle: a failure still
// open, a turn still running, or neither.
TEST(ClineCollector, StatusFollowsTheLastSignalsOfATask) {
  const auto say = [](std::int64_t ts, const char* what, const std::string& text = "") {
    return OJson{{"ts", ts}, {"type", "say"}, {"say", what}, {"text", text}};
  };
  const auto ask = [](std::int64_t ts, const char* what, const std::string& text = "") {
    return OJson{{"ts", ts}, {"type", "ask"}, {"ask", what}, {"text", text}};
  };
  const auto request = [&](std::int64_t ts, OJson info = OJson::object()) {
    info["tokensIn"] = 10;
    info["tokensOut"] = 5;
    if (!info.contains("request")) {
      info["request"] = "go on";
    }
    return say(ts, "api_req_started", info.dump());
  };
  const std::string edit = OJson{{"tool", "editedExistingFile"}, {"path", "a.ts"}}.dump();
  struct Case {
    const char* name;
    std::vector<OJson> after; // the messages after the task's prompt and first request
    const char* status;
  };
  const Case cases[] = {
      {"completed", {say(10, "completion_result", "done")}, "COMPLETED"},
      {"asked the person a question", {ask(10, "followup", "Which file?")}, "COMPLETED"},
      {"approved tests that failed",
       {ask(10, "command", "npm test"), ask(11, "command_output", "Tests: 1 failed, 2 passed"),
        request(12)},
       "ABANDONED"},
      {"approved tests that passed",
       {ask(10, "command", "npm test"), ask(11, "command_output", "Tests: 3 passed"), request(12),
        say(13, "completion_result")},
       "COMPLETED"},
      {"cancelled by the person",
       {request(10, OJson{{"cancelReason", "user_cancelled"}})},
       "ABANDONED"},
      {"denied edit, nothing after",
       {ask(10, "tool", edit),
        request(11,
                OJson{{"request",
                       "[replace_in_file for 'a.ts'] Result:\nThe user denied this operation."}})},
       "ABANDONED"},
      {"error, then an edit that went through",
       {say(10, "error", "Error reading file"), say(11, "tool", edit), request(12)},
       "ACTIVE"},
      {"stuck", {ask(10, "mistake_limit_reached", "Cline is having trouble")}, "ABANDONED"},
      {"waiting for approval of an edit", {ask(10, "tool", edit)}, "ACTIVE"},
      {"still streaming",
       {OJson{{"ts", 10}, {"type", "say"}, {"say", "text"}, {"partial", true}}},
       "ACTIVE"},
  };
  CollectorHarness h("CLINE", "");
  const std::int64_t base = 1788256800000;
  int n = 0;
  for (const Case& c : cases) {
    OJson messages = OJson::array({say(0, "task", c.name), request(1)});
    for (OJson m : c.after) {
      m["ts"] = m["ts"].get<std::int64_t>() * 1000;
      messages.push_back(m);
    }
    for (OJson& m : messages) {
      m["ts"] = base + n * 3'600'000 + m["ts"].get<std::int64_t>();
    }
    const std::string folder = h.logs() + "/tasks/" + std::to_string(++n);
    fs::create_directories(folder);
    std::ofstream(folder + "/ui_messages.json") << messages.dump();
  }
  h.service().pollOnce();
  // Every task idle for hours, none for a day.
  h.service().evaluateStatuses(base + 20LL * 3'600'000);
  n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(h.task("CLINE:" + std::to_string(++n))["status"], c.status) << c.name;
  }
  // A year later nothing is still running: a turn left open was cut off.
  h.service().evaluateStatuses(base + 365LL * 24 * 3'600'000);
  n = 0;
  for (const Case& c : cases) {
    const std::string open = std::string(c.status) == "ACTIVE" ? "ABANDONED" : c.status;
    EXPECT_EQ(h.task("CLINE:" + std::to_string(++n))["status"], open) << c.name;
  }
}

// Three real task folders (tests/manager/fixtures/cline-real, see its
// SOURCE.md): Cline versions that wrote the person's request as a first
// "text" message, retried failing requests, and recorded their own cost.
TEST(ClineCollector, RealTasksCountRetriedRequestsTitlesAndTheAgentsCost) {
  struct Case {
    const char* folder;
    // Requests retried, counted by hand: each api_req_started that error_retry
    // or api_req_retried messages follow (1767644899093: the requests at
    // messages 126, 153, 205, 215, 232, 244 and 260, with 37 error_retry,
    // 33 api_req_retried and 6 api_req_failed messages between them).
    int retriedRequests;
    int apiFailures;        // ask:"api_req_failed"
    const char* costSource; // of the task
  };
  const Case cases[] = {
      {"1760534080239", 0, 0, "agent"},  // names no model: Cline's figure throughout
      {"1767644899093", 7, 6, nullptr},  // filled in below: depends on the price list
      {"1769053680585", 0, 0, "prices"}, // a model we price
  };
  CollectorHarness h("CLINE", "cline-real");
  h.service().pollOnce();
  const auto& pricer = h.db().pricer();
  EXPECT_EQ(h.scalar("SELECT COUNT(*) FROM tasks"), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string id = std::string("CLINE:") + c.folder;
    const OJson messages = OJson::parse(CollectorHarness::readAll(CollectorHarness::fixturePath(
        std::string("cline-real/tasks/") + c.folder + "/ui_messages.json")));
    // The title is the first line of the first message, the request; a long
    // text is cut to 200 bytes and marked with an ellipsis.
    const std::string request = messages.at(0).at("text").get<std::string>();
    const std::string firstLine = request.substr(0, request.find('\n'));
    const auto task = h.task(id);
    const auto expectCutOf = [](const std::string& whole, std::string cut, std::size_t bytes) {
      const std::string ellipsis = "\u2026";
      if (cut == whole) {
        return;
      }
      ASSERT_TRUE(cut.ends_with(ellipsis)) << cut;
      cut.resize(cut.size() - ellipsis.size());
      EXPECT_TRUE(whole.starts_with(cut)) << cut;
      EXPECT_GE(cut.size(), bytes - 3); // cut at a character boundary
      EXPECT_LE(cut.size(), bytes);
    };
    const std::string title = task["title"].is_string() ? task["title"].get<std::string>() : "";
    EXPECT_FALSE(title.empty());
    expectCutOf(firstLine, title, 200);
    const OJson query = h.firstEvent(id, "SESSION_START")["payload"]["initialQuery"];
    expectCutOf(request, query.is_string() ? query.get<std::string>() : "", 2000);

    EXPECT_EQ(task["retry_count"], c.retriedRequests);
    const auto retries = [&] {
      std::vector<OJson> found;
      for (const auto& e : h.events(id, "API_ERROR")) {
        if (e["isRetrySignal"].get<bool>()) {
          found.push_back(e);
        }
      }
      return found;
    }();
    EXPECT_EQ(retries.size(), static_cast<std::size_t>(c.retriedRequests));
    // Each retried request's event counts its attempts: all the
    // api_req_retried messages of the task between them.
    std::int64_t attempts = 0;
    for (const auto& e : retries) {
      attempts += e["payload"]["attempts"].get<std::int64_t>();
    }
    int retriedMessages = 0;
    int failures = 0;
    for (const OJson& m : messages) {
      retriedMessages += m.value("say", "") == "api_req_retried" ? 1 : 0;
      failures += m.value("ask", "") == "api_req_failed" ? 1 : 0;
    }
    EXPECT_EQ(attempts, retriedMessages);
    EXPECT_EQ(failures, c.apiFailures);

    // Every request with usage, with Cline's own figure where we have no
    // price; the requests cancelled before any usage add nothing.
    std::int64_t input = 0;
    std::int64_t output = 0;
    double agentCost = 0;
    int requests = 0;
    int ours = 0;
    int agents = 0;
    std::int64_t ms = 0;
    for (const OJson& m : messages) {
      if (m.value("say", "") != "api_req_started") {
        continue;
      }
      const OJson info = OJson::parse(m["text"].get<std::string>());
      const std::int64_t in = info.value("tokensIn", 0);
      const std::int64_t out = info.value("tokensOut", 0);
      const std::int64_t writes = info.value("cacheWrites", 0);
      const std::int64_t reads = info.value("cacheReads", 0);
      if (in + out + writes + reads == 0) {
        continue;
      }
      ++requests;
      input += in + writes + reads;
      output += out;
      ms = m["ts"].get<std::int64_t>();
      const std::string model =
          m.contains("modelInfo") ? m["modelInfo"]["modelId"].get<std::string>() : "unknown";
      manager::pricing::RequestUsage usage;
      usage.input = in;
      usage.output = out;
      usage.cacheWrite5m = writes;
      usage.cacheRead = reads;
      const double cline = info.value("cost", 0.0);
      if (pricer.costUsd(model, ms, usage)) {
        ++ours;
      } else if (cline > 0) {
        ++agents;
        agentCost += cline;
      }
    }
    EXPECT_EQ(task["input_tokens"], input);
    EXPECT_EQ(task["output_tokens"], output);
    const auto usages = h.events(id, "TOKEN_USAGE");
    EXPECT_EQ(usages.size(), static_cast<std::size_t>(requests));
    double byAgent = 0;
    int agentRequests = 0;
    for (const auto& e : usages) {
      if (e["costSource"] == "agent") {
        ++agentRequests;
        byAgent += e["costUsd"].get<double>();
        EXPECT_EQ(e["costUsd"], e["payload"]["costUsd"]);
      }
    }
    EXPECT_EQ(agentRequests, agents);
    EXPECT_NEAR(byAgent, agentCost, 1e-9);
    const OJson expectedSource = ours > 0 && agents > 0 ? OJson("mixed")
                                 : agents > 0           ? OJson("agent")
                                 : ours > 0             ? OJson("prices")
                                                        : OJson(nullptr);
    if (c.costSource != nullptr) {
      EXPECT_EQ(expectedSource, c.costSource);
    }
    EXPECT_EQ(task["cost_source"], expectedSource);
  }
}

} // namespace
