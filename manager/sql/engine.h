#pragma once

#include <string_view>

namespace manager::sql {

// The database engines a store can live on: SQLite, a file on this machine
// (the default), and PostgreSQL, a server a team shares.
enum class Engine { Sqlite, Postgres };

// Whether `location` is a PostgreSQL URL (postgresql:// or postgres://)
// rather than a file's path.
[[nodiscard]] inline bool isPostgresUrl(std::string_view location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

} // namespace manager::sql
