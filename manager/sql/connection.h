#pragma once

#include "manager/sql/engine.h"
#include "manager/sql/value.h"

#include <memory>
#include <string>
#include <string_view>

namespace manager::sql {

class Prepared;

// A connection to a store's database, on either engine. The SQL given to it
// numbers its parameters as SQLite does (`?`, `?7`, `:name`); an engine that
// numbers them otherwise translates. Used by one thread at a time.
class Connection {
public:
  virtual ~Connection() = default;

  [[nodiscard]] virtual Engine engine() const = 0;
  // Runs statements that answer no rows (several may be given at once);
  // answers the rows the last one changed.
  virtual int exec(const std::string& sql) = 0;
  [[nodiscard]] virtual std::unique_ptr<Prepared> prepare(std::string_view sql) = 0;
  // The first column of the first row `sql` answers (a null value when it
  // answers no row).
  [[nodiscard]] Value execAndGet(std::string_view sql);

  // Transactions: see `Transaction`, which calls these.
  enum class Begin { Write, ReadSnapshot };
  virtual void begin(Begin kind) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
};

} // namespace manager::sql
