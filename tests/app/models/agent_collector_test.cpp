/*
 * Checks how the agent, collector status and MCP records decode from the manager's JSON, and how
 * collector settings travel both ways. Each decode test parses a JSON literal and compares the
 * fields it fills. It then feeds a list of bad bodies and expects DecodeError for each. The
 * collector tools table is checked entry by entry for its fixed order. The collector config map is
 * decoded with defaults for unusable entries, encoded back in map order, and checked with a round
 * trip.
 */
#include "models/agent.h"
#include "models/collector_config.h"
#include "models/collector_status.h"
#include "models/collector_tool.h"
#include "models/mcp_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using models::Agent;
using models::CollectorConfig;
using models::CollectorConfigMap;
using models::CollectorStatus;
using models::DecodeError;
using models::McpConfig;
namespace json = models::json;

// developer_email wins over developerEmail when both are present, while the camelCase spellings
// osUsername and lastHeartbeatAt are still read.
TEST(AgentRecords, AgentRequiresIdAndNameAndPrefersSnakeCase) {
  const Agent full = Agent::fromJson(json::parse(R"({
    "id": "a1", "name": "Laptop", "developer_email": "dev@example.org",
    "developerEmail": "other@example.org", "hostname": "box", "osUsername": "me",
    "display_name": "Dev", "installed_collectors": "CURSOR,AIDER", "lastHeartbeatAt": "h",
    "created_at": "c"})"));
  EXPECT_EQ(full.id, "a1");
  EXPECT_EQ(full.name, "Laptop");
  EXPECT_EQ(full.developerEmail, QString("dev@example.org"));
  EXPECT_EQ(full.hostname, QString("box"));
  EXPECT_EQ(full.osUsername, QString("me"));
  EXPECT_EQ(full.displayName, QString("Dev"));
  EXPECT_EQ(full.installedCollectors, QString("CURSOR,AIDER"));
  EXPECT_EQ(full.lastHeartbeatAt, QString("h"));
  EXPECT_EQ(full.createdAt, QString("c"));

  // An empty name is accepted: only id and name must be present and be strings, and absent
  // optional fields stay unset.
  const Agent bare = Agent::fromJson(json::parse(R"({"id": "a", "name": ""})"));
  EXPECT_FALSE(bare.developerEmail || bare.hostname || bare.osUsername || bare.displayName ||
               bare.installedCollectors || bare.lastHeartbeatAt || bare.createdAt);

  // A wrong type under the snake_case key fails even when the camelCase one is valid, and a body
  // that is not an object fails too.
  for (const char* body : {R"({"name": "n"})", R"({"id": "a"})", R"({"id": null, "name": "n"})",
                           R"({"id": 1, "name": "n"})", R"({"id": "a", "name": ["n"]})",
                           R"({"id": "a", "name": "n", "hostname": 1})",
                           R"({"id": "a", "name": "n", "developer_email": 1,
                               "developerEmail": "ok"})",
                           R"({"id": "a", "name": "n", "createdAt": false})", "[]"}) {
    EXPECT_THROW(Agent::fromJson(json::parse(body)), DecodeError) << body;
  }
}

TEST(AgentRecords, CollectorStatusDefaultsTypesAndTextList) {
  const CollectorStatus empty = CollectorStatus::fromJson(json::parse("{}"));
  EXPECT_FALSE(empty.running);
  EXPECT_TRUE(empty.collectors.isEmpty());
  EXPECT_FALSE(empty.enabled || empty.agentId || empty.lastPollAt || empty.lastFlushAt ||
               empty.lastError);

  // Unlike Agent, lastError is read from the camelCase key, and a number under last_error does not
  // fail the decode. Numbers in collectors become their text.
  const CollectorStatus full = CollectorStatus::fromJson(json::parse(R"({
    "enabled": false, "running": true, "agentId": "a1", "collectors": [1, "claude"],
    "lastPollAt": "p", "lastFlushAt": "f", "lastError": "e", "last_error": 5})"));
  EXPECT_EQ(full.enabled, false);
  EXPECT_TRUE(full.running);
  EXPECT_EQ(full.agentId, QString("a1"));
  EXPECT_EQ(full.collectors, (QStringList{"1", "claude"}));
  EXPECT_EQ(full.lastPollAt, QString("p"));
  EXPECT_EQ(full.lastFlushAt, QString("f"));
  EXPECT_EQ(full.lastError, QString("e"));

  // Text given for booleans, a plain string for the collectors list and any other wrong type all
  // throw.
  for (const char* body : {R"({"running": "true"})", R"({"enabled": 1})", R"({"agentId": 2})",
                           R"({"collectors": "cursor"})", R"({"lastPollAt": []})",
                           R"({"lastFlushAt": 1})", R"({"lastError": {}})"}) {
    EXPECT_THROW(CollectorStatus::fromJson(json::parse(body)), DecodeError) << body;
  }
}

// Missing text fields decode to empty strings and transport to stdio. A null transport also gives
// stdio, and numbers in args become text.
TEST(AgentRecords, McpConfigDefaultsAndArgs) {
  const McpConfig empty = McpConfig::fromJson(json::parse("{}"));
  EXPECT_EQ(empty.endpointHint, "");
  EXPECT_EQ(empty.command, "");
  EXPECT_TRUE(empty.args.isEmpty());
  EXPECT_EQ(empty.configJson, "");
  EXPECT_EQ(empty.transport, "stdio");

  const McpConfig full = McpConfig::fromJson(json::parse(R"({
    "endpointHint": "http://127.0.0.1:18081/mcp", "command": "node",
    "args": ["dist/mcp.js", 18081], "configJson": "{\"a\": 1}", "transport": "http"})"));
  EXPECT_EQ(full.endpointHint, "http://127.0.0.1:18081/mcp");
  EXPECT_EQ(full.command, "node");
  EXPECT_EQ(full.args, (QStringList{"dist/mcp.js", "18081"}));
  // configJson is kept as the raw text it was sent as, not parsed.
  EXPECT_EQ(full.configJson, R"({"a": 1})");
  EXPECT_EQ(full.transport, "http");
  EXPECT_EQ(McpConfig::fromJson(json::parse(R"({"transport": null})")).transport, "stdio");

  for (const char* body :
       {R"({"args": "--port 1"})", R"({"command": 1})", R"({"endpointHint": true})",
        R"({"configJson": {}})", R"({"transport": 0})"}) {
    EXPECT_THROW(McpConfig::fromJson(json::parse(body)), DecodeError) << body;
  }
}

// Eight tools in this order, each with its key, shown label and collector id. The contract test
// uses the key for tool cards and the id against the manager.
TEST(AgentRecords, CollectorToolsTableIsFixed) {
  const auto& tools = models::collectorTools();
  const std::vector<std::vector<QString>> expected = {
      {"cursor", "Cursor", "CURSOR"},       {"claude", "Claude Code", "CLAUDE_CODE"},
      {"warp", "Warp/Oz", "WARP"},          {"windsurf", "Windsurf", "WINDSURF"},
      {"cline", "Cline", "CLINE"},          {"aider", "Aider", "AIDER"},
      {"continue", "Continue", "CONTINUE"}, {"copilot", "GitHub Copilot", "GITHUB_COPILOT"},
  };
  ASSERT_EQ(tools.size(), expected.size());
  for (std::size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(tools[i].key, expected[i][0]);
    EXPECT_EQ(tools[i].label, expected[i][1]);
    EXPECT_EQ(tools[i].collectorId, expected[i][2]);
  }
}

TEST(AgentRecords, CollectorConfigMapDecodesInBodyOrderWithDefaults) {
  // defaults() returns the same object on every call, compared here by address.
  EXPECT_EQ(&CollectorConfig::defaults(), &CollectorConfig::defaults());
  EXPECT_EQ(CollectorConfig::defaults().filePattern, "*.jsonl");
  EXPECT_EQ(CollectorConfig::defaults().format, "jsonl");

  // Entries that are null, empty, an array, a string or a number all become the defaults. A
  // present empty filePattern is kept while a null format falls back, and unknown ids such as
  // FUTURE_TOOL stay in the map.
  const CollectorConfigMap map = models::decodeCollectorConfigs(json::parse(R"({
    "WARP": null, "CLINE": {}, "AIDER": {"filePattern": "*.md", "format": "plaintext"},
    "CURSOR": [1], "FUTURE_TOOL": {"filePattern": "", "format": null}, "WINDSURF": "x",
    "COPILOT_OLD": 3})"));
  const std::vector<std::pair<QString, CollectorConfig>> expected = {
      {"WARP", {"*.jsonl", "jsonl"}},        {"CLINE", {"*.jsonl", "jsonl"}},
      {"AIDER", {"*.md", "plaintext"}},      {"CURSOR", {"*.jsonl", "jsonl"}},
      {"FUTURE_TOOL", {"", "jsonl"}},        {"WINDSURF", {"*.jsonl", "jsonl"}},
      {"COPILOT_OLD", {"*.jsonl", "jsonl"}},
  };
  // The expected list keeps the body's unsorted order, so the map preserves the order the body
  // gave.
  EXPECT_EQ(map, expected);
  ASSERT_NE(models::findCollectorConfig(map, "AIDER"), nullptr);
  EXPECT_EQ(models::findCollectorConfig(map, "AIDER")->format, "plaintext");
  EXPECT_EQ(models::findCollectorConfig(map, "NOPE"), nullptr);

  // A wrong type inside an object entry throws rather than falling back, as does a body that is an
  // array.
  for (const char* body :
       {R"({"AIDER": {"filePattern": 5}})", R"({"AIDER": {"format": true}})", "[]"}) {
    EXPECT_THROW((void)models::decodeCollectorConfigs(json::parse(body)), DecodeError) << body;
  }
}

TEST(AgentRecords, CollectorConfigMapEncodesInMapOrder) {
  EXPECT_EQ(CollectorConfig{}.toJson().dump(), R"({"filePattern":"*.jsonl","format":"jsonl"})");
  // BÉTA comes after CURSOR here though it sorts before it, so the output order proves map order
  // is kept. Non-ASCII text is written as is.
  const CollectorConfigMap map = {
      {"AIDER", {"", "plaintext"}}, {"CURSOR", {"*.json", "jsonl"}}, {"BÉTA", {"ü*", "jsonl"}}};
  EXPECT_EQ(models::encodeCollectorConfigs(map).dump(),
            R"({"AIDER":{"filePattern":"","format":"plaintext"},)"
            R"("CURSOR":{"filePattern":"*.json","format":"jsonl"},)"
            R"("BÉTA":{"filePattern":"ü*","format":"jsonl"}})");
  // What is sent reads back to the same map.
  EXPECT_EQ(models::decodeCollectorConfigs(models::encodeCollectorConfigs(map)), map);
}

} // namespace
