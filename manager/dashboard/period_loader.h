#pragma once

#include "manager/dashboard/dashboard_query.h"
#include "manager/dashboard/period_data.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::dashboard {

struct RangePieces;

// Reads what a period's figures need from the store's aggregates (and, for
// the minutes at either end of the range, from the tasks and events).
class PeriodLoader final {
public:
  // Where the figures come from: the aggregates, or (the reference the
  // aggregates are checked against) the tasks and events alone.
  enum class Source { Aggregates, Events };

  struct AggregateSums;

  // The sums of whole hours, days and blocks already read, shared by the
  // requests of one store. An entry serves the store's generation it was read
  // in (the writes of this process move it) for a few seconds at most (so
  // other processes' writes show too).
  class Cache final {
  public:
    [[nodiscard]] std::shared_ptr<const AggregateSums> find(const std::string& key,
                                                            std::uint64_t generation) const;
    void put(const std::string& key, std::uint64_t generation,
             std::shared_ptr<const AggregateSums> sums);
    // The agents' standings (all time), kept the same way.
    [[nodiscard]] std::shared_ptr<const std::vector<AgentStanding>>
    standings(std::uint64_t generation) const;
    void putStandings(std::uint64_t generation,
                      std::shared_ptr<const std::vector<AgentStanding>> standings);

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr Clock::duration kMaxAge = std::chrono::seconds(2);
    struct Entry {
      std::uint64_t generation = 0;
      Clock::time_point readAt;
      std::shared_ptr<const AggregateSums> sums;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::uint64_t standingsGeneration_ = 0;
    Clock::time_point standingsReadAt_;
    std::shared_ptr<const std::vector<AgentStanding>> standings_;
  };

  explicit PeriodLoader(sql::Connection& db, Source source = Source::Aggregates,
                        Cache* cache = nullptr, std::uint64_t generation = 0)
      : db_(db), source_(source), cache_(cache), generation_(generation) {}

  // Tasks started in [from, to] and events that happened in [from, to] (each
  // bound optional), of tasks matching the query's filters. Repositories,
  // models, quarter hours and the most retried tasks are only read when
  // `breakdowns` is set.
  [[nodiscard]] PeriodData load(const DashboardQuery& query, std::optional<std::int64_t> from,
                                std::optional<std::int64_t> to, bool breakdowns);
  // The filter choices of [from, to]: `unfiltered` is that range's data
  // loaded without filters, when the caller has it.
  [[nodiscard]] AvailableValues available(std::optional<std::int64_t> from,
                                          std::optional<std::int64_t> to,
                                          const PeriodData* unfiltered = nullptr);
  [[nodiscard]] std::vector<AgentStanding> agentStandings();

private:
  class Reader;
  [[nodiscard]] std::vector<AgentStanding> readStandings();
  sql::Connection& db_;
  Source source_;
  Cache* cache_;
  std::uint64_t generation_;
};

} // namespace manager::dashboard
