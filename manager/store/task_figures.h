#pragma once

#include "manager/store/value_limits.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::store {

class StatementCache;

// The task duration histogram's buckets, by exclusive upper bound.
struct DurationBucket {
  const char* label;
  std::int64_t upToMs;
};
inline constexpr std::array<DurationBucket, 7> kDurationBuckets{{
    {"<1m", 60'000},
    {"1-5m", 5 * 60'000},
    {"5-15m", 15 * 60'000},
    {"15-30m", 30 * 60'000},
    {"30-60m", 60 * 60'000},
    {"1-2h", 120 * 60'000},
    {">2h", INT64_MAX},
}};

// The sums of an EventQuarter over a set of events (aliased e), in its order:
// events, input, output, cache writes, cache reads, cost, unpriced requests.
inline constexpr const char* kEventSumsSql = R"sql(COUNT(*),
  SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.input_tokens ELSE 0 END),
  SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.output_tokens ELSE 0 END),
  SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.cache_write_tokens ELSE 0 END),
  SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.cache_read_tokens ELSE 0 END),
  COALESCE(SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' THEN e.cost_usd END), 0.0),
  SUM(CASE WHEN e.event_type = 'TOKEN_USAGE' AND e.cost_usd IS NULL THEN 1 ELSE 0 END))sql";

// Events of one task summed per UTC quarter hour, type, model and retry flag.
// Tokens, cost and unpriced requests count TOKEN_USAGE events only (add() is
// kEventSumsSql for one event).
struct EventQuarter {
  // Adds an event of this group: its tokens and cost (null when unpriced)
  // count only when it is a request.
  void add(std::int64_t inputTokens, std::int64_t outputTokens, std::int64_t cacheWriteTokens,
           std::int64_t cacheReadTokens, std::optional<double> cost) {
    ++events;
    if (eventType != "TOKEN_USAGE") {
      return;
    }
    input = ValueLimits::saturatingAdd(input, inputTokens);
    output = ValueLimits::saturatingAdd(output, outputTokens);
    cacheWrite = ValueLimits::saturatingAdd(cacheWrite, cacheWriteTokens);
    cacheRead = ValueLimits::saturatingAdd(cacheRead, cacheReadTokens);
    if (cost) {
      costUsd += *cost;
    } else {
      ++unpriced;
    }
  }

  std::int64_t quarterMs = 0;
  std::string eventType;
  std::string model; // '' for none
  bool retry = false;
  std::int64_t events = 0;
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cacheWrite = 0;
  std::int64_t cacheRead = 0;
  double costUsd = 0;
  std::int64_t unpriced = 0;
};

// One task as the dashboard's figures see it: what it is keyed by, its events
// in quarter hours, and the totals and models that follow from them. Every
// aggregate of the store is a sum of these, so this is the one place that
// says what a task contributes.
struct TaskFigures {
  static constexpr std::int64_t kQuarterMs = 15 * 60 * 1000;

  bool exists = false;
  std::string sourceTool;
  std::string agentId; // '' for none
  std::string status;
  std::optional<std::string> repoName;
  std::int64_t startedMs = 0;
  std::optional<std::int64_t> endedMs;
  std::vector<EventQuarter> events;

  std::set<std::string> models; // of any event
  std::int64_t retries = 0;     // retry-signal events
  std::int64_t inputTokens = 0; // fresh input + cache writes + cache reads
  std::int64_t outputTokens = 0;

  // Reads tasks as they are stored now, with statements prepared once.
  class Reader;

  // The histogram bucket of an ended task, -1 while it has no end.
  [[nodiscard]] int durationBucket() const;
  [[nodiscard]] std::int64_t durationMs() const;
  // When it counts as completed or abandoned: its end, else its start.
  [[nodiscard]] std::int64_t settledMs() const { return endedMs.value_or(startedMs); }

  // What the task adds to the figures of the period it started in.
  struct Sums {
    std::int64_t tasks = 1;
    std::int64_t retriedTasks = 0;
    std::int64_t retries = 0;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t ended = 0;
    std::int64_t durationMs = 0; // 0 while it has no end
    std::int64_t completed = 0;
  };
  [[nodiscard]] Sums sums() const;

  // Fills the totals and models from the events.
  void summarise();
};

class TaskFigures::Reader final {
public:
  // With `cache`, its statements are the cache's (kept for a whole pass).
  explicit Reader(sql::Connection& db, StatementCache* cache = nullptr);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // exists is false when there is no such task.
  TaskFigures read(const std::string& taskId);

private:
  std::unique_ptr<StatementCache> own_;
  StatementCache& statements_;
};

} // namespace manager::store
