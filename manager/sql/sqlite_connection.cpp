/*
 * Adapts SQLiteCpp to the engine-neutral Connection and Prepared interfaces. Most calls into
 * SQLiteCpp run through guarded, which rethrows an SQLite::Exception as an Error whose kind comes
 * from SQLite's primary result code. SqliteConnection owns the SQLite::Database, and prepare
 * compiles each statement into a SqlitePrepared against that same database. Transactions are plain
 * BEGIN, COMMIT and ROLLBACK sent through exec.
 */
#include "manager/sql/sqlite_connection.h"

#include "manager/sql/error.h"
#include "manager/sql/prepared.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>
#include <string>

namespace manager::sql {

namespace {

// Extended result codes keep the primary code in their low eight bits, so a unique-key failure
// (SQLITE_CONSTRAINT_UNIQUE, 2067) masks to SQLITE_CONSTRAINT (19) and becomes Constraint;
// SQLITE_BUSY becomes Conflict, and anything else becomes Other.
Error translate(const SQLite::Exception& e) {
  const int primary = e.getErrorCode() & 0xff;
  return Error(e.what(), primary == SQLITE_CONSTRAINT ? Error::Kind::Constraint
                         : primary == SQLITE_BUSY     ? Error::Kind::Conflict
                                                      : Error::Kind::Other);
}

// Calls SQLiteCpp, answering its exceptions as the engine-neutral kind.
template <typename Work> auto guarded(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const SQLite::Exception& e) {
    // Only SQLiteCpp's exceptions are translated; any other exception passes out of work()
    // unchanged.
    throw translate(e);
  }
}

// One compiled SQLiteCpp statement behind the Prepared interface; binding, stepping and column
// reads all act on that one statement.
class SqlitePrepared final : public Prepared {
public:
  // Compiling inside guarded makes an SQL error surface from the constructor as an Error.
  SqlitePrepared(SQLite::Database& db, std::string_view sql)
      : statement_(guarded([&] { return SQLite::Statement(db, std::string(sql)); })) {}

  void bindNull(int index) override {
    guarded([&] { statement_.bind(index); });
  }
  void bindInt64(int index, std::int64_t value) override {
    guarded([&] { statement_.bind(index, value); });
  }
  void bindDouble(int index, double value) override {
    guarded([&] { statement_.bind(index, value); });
  }
  // With copy false, SQLite reads the caller's string in place, so it must stay alive and
  // unchanged until the statement has run.
  void bindText(int index, const std::string& value, bool copy) override {
    guarded([&] {
      if (copy) {
        statement_.bind(index, value);
      } else {
        statement_.bindNoCopy(index, value);
      }
    });
  }
  void bindBlob(int index, const void* data, int size) override {
    guarded([&] { statement_.bind(index, data, size); });
  }
  // SQLite answers 0 for a name the statement does not use, and binding at index 0 then fails.
  [[nodiscard]] int parameterIndex(const char* name) const override {
    return guarded([&] { return statement_.getIndex(name); });
  }

  bool step() override {
    return guarded([&] { return statement_.executeStep(); });
  }
  int run() override {
    return guarded([&] { return statement_.exec(); });
  }
  void reset() override {
    guarded([&] { statement_.reset(); });
  }
  void clearBindings() override { statement_.clearBindings(); }

  [[nodiscard]] int columnCount() const override { return statement_.getColumnCount(); }
  [[nodiscard]] bool isNull(int column) const override {
    return guarded([&] { return statement_.isColumnNull(column); });
  }
  [[nodiscard]] std::int64_t int64At(int column) const override {
    return guarded([&] { return statement_.getColumn(column).getInt64(); });
  }
  [[nodiscard]] double doubleAt(int column) const override {
    return guarded([&] { return statement_.getColumn(column).getDouble(); });
  }
  [[nodiscard]] const char* textAt(int column) const override {
    return guarded([&] { return statement_.getColumn(column).getText(); });
  }
  [[nodiscard]] int bytesAt(int column) const override {
    return guarded([&] { return statement_.getColumn(column).getBytes(); });
  }
  [[nodiscard]] const void* blobAt(int column) const override {
    return guarded([&] { return statement_.getColumn(column).getBlob(); });
  }

private:
  mutable SQLite::Statement statement_;
};

} // namespace

// Takes ownership of the open database.
SqliteConnection::SqliteConnection(std::unique_ptr<SQLite::Database> database)
    : database_(std::move(database)) {}

SqliteConnection::~SqliteConnection() = default;

int SqliteConnection::exec(const std::string& sql) {
  return guarded([&] { return database_->exec(sql); });
}

std::unique_ptr<Prepared> SqliteConnection::prepare(std::string_view sql) {
  return std::make_unique<SqlitePrepared>(*database_, sql);
}

void SqliteConnection::begin(Begin) {
  // Deferred either way: a read takes its snapshot at its first read, and a
  // write waits for the file's lock at its first write, as it always has.
  exec("BEGIN");
}

void SqliteConnection::commit() {
  exec("COMMIT");
}

void SqliteConnection::rollback() {
  exec("ROLLBACK");
}

} // namespace manager::sql
