#pragma once

#include <cstdint>
#include <string>

namespace manager::sql {
class Connection;
class Statement;
} // namespace manager::sql

namespace manager::store {

// On PostgreSQL the events are split by the month their task started, not
// by when they happened: a question about a span of time names the
// partitions that hold events of that span (kept in `event_months`), so
// that only those are planned and read. SQLite keeps one table, and nothing
// is added there.
class EventMonths final {
public:
  // Text to append to a condition on `<alias>.occurred_ms`.
  [[nodiscard]] static std::string condition(sql::Connection& db, const char* alias = "e");
  // Binds the partitions of events in [fromMs, toMs] at `index` (looked up
  // now) when condition() added one; returns the next index.
  static int bind(sql::Connection& db, sql::Statement& statement, int index, std::int64_t fromMs,
                  std::int64_t toMs);
};

} // namespace manager::store
