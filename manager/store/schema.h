#pragma once

namespace SQLite {
class Database;
}

namespace manager::store {

// The database schema, versioned with PRAGMA user_version. Each migration moves
// the schema one version forward inside a transaction; a database written by a
// newer manager is refused rather than guessed at.
class Schema final {
public:
  static constexpr int kCurrentVersion = 2;
  static void migrate(SQLite::Database& db);
};

} // namespace manager::store
