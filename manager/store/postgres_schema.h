#pragma once

#include <cstdint>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::store {

// The store's schema on a PostgreSQL server: the same tables and columns as
// the SQLite store's (Schema), typed for PostgreSQL, with the events split
// into one partition per month of their task's start so old history can be
// detached. Versioned in store_meta ('schema_version'); several managers
// may start against one database at once, so a migration runs under a lock.
class PostgresSchema final {
public:
  static constexpr int kCurrentVersion = 7;
  static constexpr std::int64_t kFirstMonthMs = 1'704'067'200'000; // 2024-01-01 UTC
  static constexpr int kMonthsAhead = 12;
  // Moves the schema up to `toVersion`; an older version is only asked for
  // by tests that build a store as an earlier manager left it.
  static void migrate(sql::Connection& db, int toVersion = kCurrentVersion);
  // Makes the events' partitions of every month from 2024 to a year after
  // `nowMs` that are missing, each in a short transaction of its own. Run
  // when no transaction of this connection is open (at start): a month
  // first needed inside a writer's transaction has to wait for every other
  // writer.
  static void prepareMonths(sql::Connection& db, std::int64_t nowMs);
  // The version the database holds; 0 for an empty one.
  [[nodiscard]] static int version(sql::Connection& db);
};

} // namespace manager::store
