#pragma once

#include "manager/sql/connection.h"

#include <memory>
#include <string>

namespace SQLite {
class Database;
}

namespace manager::sql {

// A connection to an SQLite file, through SQLiteCpp. The SQLite store reaches
// the connection itself (`database()`) for what only SQLite has: pragmas, its
// own SQL functions, the write-ahead log.
class SqliteConnection final : public Connection {
public:
  explicit SqliteConnection(std::unique_ptr<SQLite::Database> database);
  ~SqliteConnection() override;

  [[nodiscard]] Engine engine() const override { return Engine::Sqlite; }
  int exec(const std::string& sql) override;
  [[nodiscard]] std::unique_ptr<Prepared> prepare(std::string_view sql) override;
  void begin(Begin kind) override;
  void commit() override;
  void rollback() override;

  [[nodiscard]] SQLite::Database& database() { return *database_; }

private:
  std::unique_ptr<SQLite::Database> database_;
};

} // namespace manager::sql
