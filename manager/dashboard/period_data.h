#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace manager::dashboard {

// One task of the period, with its totals over all its events.
struct TaskFact {
  std::string id;
  std::string sourceTool;
  std::optional<std::string> agentId;
  std::string agentName;
  std::string status;
  std::optional<std::string> title;
  std::int64_t startedMs = 0;
  std::optional<std::int64_t> endedMs;
  std::optional<std::string> repoName;
  std::int64_t retryCount = 0;
  std::int64_t inputTokens = 0; // fresh input + cache writes + cache reads
  std::int64_t outputTokens = 0;
};

// Events of the period grouped by type, model and retry flag.
struct EventGroup {
  std::string eventType;
  std::optional<std::string> model;
  bool retry = false;
  std::int64_t count = 0;
  // Token counts of the group's TOKEN_USAGE events only.
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cacheWrite = 0;
  std::int64_t cacheRead = 0;
  // Their stored costs, and how many of them have no price (unknown model).
  double costUsd = 0;
  std::int64_t unpriced = 0;
};

// Events of the period per 15-minute slot (UTC quarter hours, which every time
// zone's local hours and days are made of).
struct SlotCount {
  std::int64_t slotMs = 0;
  std::int64_t events = 0;
  std::int64_t retries = 0;
};

struct TaskModel {
  std::string taskId;
  std::string model;
};

struct AgentStanding {
  std::string id;
  std::string name;
  std::optional<std::int64_t> lastHeartbeatMs;
  std::int64_t totalSessions = 0;
  std::int64_t activeTasks = 0;
};

// What one period's figures are computed from.
struct PeriodData {
  std::vector<TaskFact> tasks;
  std::vector<EventGroup> events;
  std::vector<SlotCount> slots;
  std::vector<TaskModel> taskModels;
};

// The filter chips' choices, present in the range whatever the filters say.
struct AvailableValues {
  std::vector<std::string> tools;
  std::vector<std::string> models;
  std::vector<std::pair<std::string, std::string>> agents; // id, name
};

} // namespace manager::dashboard
