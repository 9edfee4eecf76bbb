#pragma once

#include "manager/sql/connection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace pqxx {
class result;
} // namespace pqxx

namespace manager::sql {

struct Placeholders;

// A connection to a PostgreSQL server, through libpqxx. Each distinct SQL
// text is prepared once per connection and run again by name. Statements run
// one at a time and each answer is read whole, so a statement may be stepped
// through while others run on the same connection, as SQLite allows.
class PostgresConnection final : public Connection {
public:
  // `url`: a libpq connection string or postgresql:// URL. Throws `Error`
  // when the server cannot be reached or refuses the login.
  explicit PostgresConnection(const std::string& url);
  ~PostgresConnection() override;

  [[nodiscard]] Engine engine() const override { return Engine::Postgres; }
  int exec(const std::string& sql) override;
  [[nodiscard]] std::unique_ptr<Prepared> prepare(std::string_view sql) override;
  void begin(Begin kind) override;
  void commit() override;
  void rollback() override;

  // What the prepared statements call.
  struct Compiled;
  [[nodiscard]] pqxx::result run(const Compiled& statement, const char* const* values);

private:
  struct Session;
  std::unique_ptr<Session> session_;
  std::unordered_map<std::string, std::unique_ptr<Compiled>> compiled_;
  std::uint64_t statementsNamed_ = 0;
};

} // namespace manager::sql
