#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace manager::store {

// What the collectors (and the demo seeder) write. Instants are epoch
// milliseconds (UTC).
struct AgentRecord {
  std::string id;
  std::string name;
  std::optional<std::string> developerEmail;
  std::optional<std::string> hostname;
  std::optional<std::string> osUsername;
  std::optional<std::string> displayName;
  std::optional<std::string> installedCollectors;
  std::optional<std::int64_t> lastHeartbeatMs;
  std::int64_t createdMs = 0;
};

struct TaskRecord {
  std::string id;         // "<source>:<native id>"
  std::string sourceTool; // a collector id: "CURSOR", "CLAUDE_CODE", ...
  std::optional<std::string> agentId;
  std::string status = "ACTIVE"; // ACTIVE, COMPLETED or ABANDONED
  std::optional<std::string> title;
  std::int64_t startedMs = 0;
  std::optional<std::int64_t> endedMs;
  std::optional<std::string> repoName;
  std::optional<std::string> gitBranch;
  std::optional<std::string> projectRoot;
};

struct EventRecord {
  std::string eventType;
  std::string summary;
  std::int64_t occurredMs = 0;
  bool isRetrySignal = false;
  // Kept whole for the timeline; the model and token counts are also read out
  // of it into columns for the dashboard ("model", "inputTokens",
  // "outputTokens", "cacheWriteTokens", "cacheReadTokens").
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  // A request's cost as the agent itself recorded it, in USD. The store's
  // own price wins; this figure is the cost only of a request it cannot
  // price (CostFunction).
  std::optional<double> agentCostUsd = std::nullopt;
};

struct CollectorConfigRecord {
  std::string collectorId;
  std::string filePattern;
  std::string format;
};

} // namespace manager::store
