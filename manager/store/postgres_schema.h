#pragma once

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
  static constexpr int kCurrentVersion = 1;
  static void migrate(sql::Connection& db);
  // The version the database holds; 0 for an empty one.
  [[nodiscard]] static int version(sql::Connection& db);
};

} // namespace manager::store
