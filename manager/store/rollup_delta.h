#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::store {

class StatementCache;
struct TaskFigures;

// Signed changes to the store's aggregate tables: add a task as it stood
// before a write with sign -1 and as it stands after with +1, then write()
// the difference. Keys that cancel out cost nothing; a row whose count falls
// to zero is removed.
class RollupDelta final {
public:
  static constexpr std::int64_t kHourMs = 3'600'000;
  static constexpr std::int64_t kDayMs = 86'400'000;
  static constexpr std::int64_t kBlockMs = 32 * kDayMs; // counted from the epoch
  static constexpr std::int64_t kQuarterMs = 900'000;
  static constexpr int kQuartersPerDay = 96;
  // activity_days counters, per quarter hour.
  enum Counter { Events, Retries, Started, Completed, Abandoned, kCounters };
  using Quarters = std::array<std::int64_t, kCounters * kQuartersPerDay>;
  // Scope of a row: per tool and agent, all of them together, and (task
  // rows only, without status and duration) per tool or per agent.
  enum Scope { PerToolAndAgent = 0, AllToolsAndAgents = 1, PerTool = 2, PerAgent = 3 };

  RollupDelta();
  ~RollupDelta();

  void add(const TaskFigures& task, int sign);
  // Applies the changes to the stored rows, inside the caller's transaction
  // (with the cache's statements when one is given).
  void write(sql::Connection& db, StatementCache* cache = nullptr);
  // Adds every stored aggregate row with `sign` (a check subtracts a
  // recomputation from what is stored).
  void addStored(sql::Connection& db, int sign);
  // Keys whose change is not zero (costs within a millionth of a dollar).
  [[nodiscard]] std::vector<std::string> nonZero() const;
  // Stored rows that count nothing, met by addStored(): a write that took a
  // row's last count away deletes the row.
  [[nodiscard]] const std::vector<std::string>& emptyStored() const { return emptyStored_; }

  // Decodes / encodes an activity_days blob: for each quarter hour with a
  // counter that is not zero, its index (one byte) and its kCounters counters
  // (little-endian 32-bit).
  static Quarters decode(const void* data, int bytes);
  static std::string encode(const Quarters& quarters);

  struct Table;
  using Key = std::array<std::int64_t, 10>;
  struct Values {
    std::array<std::int64_t, 7> ints{};
    double real = 0;
  };

private:
  std::int64_t id(const std::string& text);
  void bump(int table, const Key& key, const Values& values, int sign);
  // Table `t`'s changes on PostgreSQL: a statement for the lot, and one for
  // the rows that fell to zero.
  void writeToServer(StatementCache& statements, std::size_t t);

  std::vector<std::string> names_;
  std::unordered_map<std::string, std::int64_t> ids_;
  std::vector<std::map<Key, Values>> tables_;
  // via, scope, day, tool, agent
  std::map<std::array<std::int64_t, 5>, Quarters> activity_;
  std::vector<std::string> emptyStored_;
};

} // namespace manager::store
