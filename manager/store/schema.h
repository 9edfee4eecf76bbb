#pragma once

namespace manager::sql {
class SqliteConnection;
} // namespace manager::sql

namespace manager::store {

// The database schema, versioned with PRAGMA user_version. Each migration moves
// the schema one version forward inside a transaction; a database written by a
// newer manager is refused rather than guessed at. Migrations price stored
// requests, so the connection needs CostFunction installed.
class Schema final {
public:
  static constexpr int kCurrentVersion = 13;
  // Moves the schema up to `toVersion`; an older version is only asked for
  // by tests that build a store as an earlier manager left it.
  static void migrate(sql::SqliteConnection& db, int toVersion = kCurrentVersion);
};

} // namespace manager::store
