#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace manager::dashboard {

// Tasks started in the period, grouped by status and duration bucket; their
// figures are over all of each task's events.
struct TaskGroup {
  std::string status;
  int durationBucket = -1; // -1: not ended
  std::int64_t tasks = 0;
  std::int64_t retriedTasks = 0; // tasks with at least one retry signal
  std::int64_t retries = 0;
  std::int64_t inputTokens = 0; // fresh input + cache writes + cache reads
  std::int64_t outputTokens = 0;
  std::int64_t durationMs = 0; // summed over the ended tasks

  // Adds the other group's sums (not its status or bucket).
  TaskGroup& operator+=(const TaskGroup& o) {
    tasks += o.tasks;
    retriedTasks += o.retriedTasks;
    retries += o.retries;
    inputTokens += o.inputTokens;
    outputTokens += o.outputTokens;
    durationMs += o.durationMs;
    return *this;
  }
};

// Tasks started in the period per tool or per agent.
struct PartyFigures {
  std::int64_t tasks = 0;
  std::int64_t retries = 0;
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::int64_t ended = 0;
  std::int64_t durationMs = 0; // summed over the ended tasks

  PartyFigures& operator+=(const PartyFigures& o) {
    tasks += o.tasks;
    retries += o.retries;
    inputTokens += o.inputTokens;
    outputTokens += o.outputTokens;
    ended += o.ended;
    durationMs += o.durationMs;
    return *this;
  }
};

// Tasks started in the period per repository.
struct RepoGroup {
  std::int64_t tasks = 0;
  std::int64_t completed = 0;
  std::int64_t retries = 0;

  RepoGroup& operator+=(const RepoGroup& o) {
    tasks += o.tasks;
    completed += o.completed;
    retries += o.retries;
    return *this;
  }
};

// Tasks started in the period per model they used.
struct ModelUse {
  std::int64_t tasks = 0;
  std::int64_t retriedTasks = 0;
  std::int64_t retries = 0;

  ModelUse& operator+=(const ModelUse& o) {
    tasks += o.tasks;
    retriedTasks += o.retriedTasks;
    retries += o.retries;
    return *this;
  }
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

  // Adds the other group's counts (not its type, model or flag).
  EventGroup& operator+=(const EventGroup& o) {
    count += o.count;
    input += o.input;
    output += o.output;
    cacheWrite += o.cacheWrite;
    cacheRead += o.cacheRead;
    costUsd += o.costUsd;
    unpriced += o.unpriced;
    return *this;
  }
};

// Per UTC quarter hour of the period (every time zone's local hours and days
// are made of them): events, retry signals, tasks started, and tasks that
// completed or were abandoned then.
struct QuarterCounts {
  std::int64_t events = 0;
  std::int64_t retries = 0;
  std::int64_t started = 0;
  std::int64_t completed = 0;
  std::int64_t abandoned = 0;

  QuarterCounts& operator+=(const QuarterCounts& o) {
    events += o.events;
    retries += o.retries;
    started += o.started;
    completed += o.completed;
    abandoned += o.abandoned;
    return *this;
  }
};

// One task of the period, for the table of the most retried ones.
struct TaskFact {
  std::string id;
  std::string sourceTool;
  std::string status;
  std::optional<std::string> title;
  std::int64_t startedMs = 0;
  std::int64_t retryCount = 0;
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
  std::vector<TaskGroup> tasks;
  std::map<std::string, PartyFigures> tools;
  std::map<std::string, PartyFigures> agents; // by id; tasks without an agent are left out
  std::vector<EventGroup> events;
  // Only with breakdowns:
  std::map<std::string, RepoGroup> repos;
  std::map<std::string, ModelUse> models;
  std::vector<std::pair<std::int64_t, QuarterCounts>> quarters; // by time, none empty
  std::vector<TaskFact> mostRetried;
  std::map<std::string, std::string> agentNames; // id -> name, of the agents in `agents`
};

// The filter chips' choices, present in the range whatever the filters say.
struct AvailableValues {
  std::vector<std::string> tools;
  std::vector<std::string> models;
  std::vector<std::pair<std::string, std::string>> agents; // id, name
};

} // namespace manager::dashboard
