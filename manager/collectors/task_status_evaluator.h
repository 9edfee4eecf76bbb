#pragma once

#include <cstdint>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::collectors {

// Decides the status of every collected task, on every poll:
// - COMPLETED once the log says the session ended, or after 30 idle minutes
//   when the last turn ended without an open failure;
// - ABANDONED after 30 idle minutes when the last signal was a failure or an
//   interruption;
// - ABANDONED (reason "interrupted") when a turn has been left open for a
//   day: no tool call runs that long, so the session was cut off;
// - ACTIVE otherwise (also a session idle in the middle of a turn, for up
//   to a day).
// A task that ends by going idle gets a SESSION_END event at its last
// activity; it is taken back when the session wakes up again.
class TaskStatusEvaluator final {
public:
  static constexpr std::int64_t kIdleMs = 30LL * 60 * 1000;
  static constexpr std::int64_t kOpenTurnMs = 24LL * 60 * 60 * 1000;
  // Returns the number of tasks whose status changed.
  static int run(sql::Connection& db, std::int64_t nowMs);
};

} // namespace manager::collectors
