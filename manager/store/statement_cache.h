#pragma once

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"

#include <map>
#include <memory>
#include <string>

namespace manager::pricing {
class Pricer;
}

namespace manager::store {

// The writer's prepared statements, compiled once per ingestion pass rather
// than once per batch: a first ingestion writes thousands of batches, and
// compiling the same upserts again for each one showed in profiles. Used on
// the writer connection only, under its lock; every statement is reset
// before it is handed out again.
class StatementCache final {
public:
  // `pricer`: how the statements' requests are priced where the store
  // prices in C++ (PostgreSQL); SQLite prices in SQL and needs none.
  explicit StatementCache(sql::Connection& db, const pricing::Pricer* pricer = nullptr)
      : db_(db), pricer_(pricer) {}

  [[nodiscard]] sql::Connection& db() { return db_; }
  [[nodiscard]] const pricing::Pricer* pricer() const { return pricer_; }

  // The statement for `sql` (a string with static storage, such as a
  // constant), reset and with its bindings cleared.
  sql::Statement& get(const char* sql) {
    std::unique_ptr<sql::Statement>& slot = statements_[sql];
    if (!slot) {
      slot = std::make_unique<sql::Statement>(db_, sql);
    } else {
      // A reset answers with the error of the statement's last step,
      // which its caller already heard of: a statement that failed in a
      // rolled-back transaction is as good as new for the next one.
      (void)slot->tryReset();
      slot->clearBindings();
    }
    return *slot;
  }

private:
  sql::Connection& db_;
  const pricing::Pricer* pricer_;
  std::map<const char*, std::unique_ptr<sql::Statement>> statements_;
};

} // namespace manager::store
