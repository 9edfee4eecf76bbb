/*
 * Exercises the SQL layer the store is built on. Placeholders::rewrite is checked on its own for
 * turning ?, ?N, :name and @name parameters into numbered $N ones. The ConnectionTest fixture then
 * runs the same binding, reading, statement and transaction checks on a SQLite file and on a fresh
 * PostgreSQL database, so code above it can rely on one behaviour. A last test checks that
 * ArrayLiteral batches sent as PostgreSQL arrays read back element for element. PrintTo sits in
 * manager::sql so gtest finds it by argument-dependent lookup.
 */
#include "manager/sql/array_literal.h"
#include "manager/sql/error.h"
#include "manager/sql/placeholders.h"
#include "manager/sql/postgres_connection.h"
#include "manager/sql/sqlite_connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "postgres_server.h"
#include "test_env.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace manager::sql {
// Test names and messages say which engine.
void PrintTo(Engine engine, std::ostream* out) {
  *out << (engine == Engine::Sqlite ? "sqlite" : "postgres");
}
} // namespace manager::sql

namespace {

using manager::sql::Connection;
using manager::sql::Engine;
using manager::sql::Placeholders;
using manager::sql::Statement;

// Bare ? are numbered left to right. ?N keeps its number and a later bare ? takes one past the
// highest seen, so "?2, ?, ?1" gives $2, $3, $1 and a count of 3. A repeated :id reuses its
// number. Text inside quotes and comments is left alone, and :: is a cast, not a name. In the last
// case $name becomes $1 while the existing $2 is kept and not counted.
TEST(PlaceholdersTest, SqliteParametersBecomeNumberedOnes) {
  struct Case {
    const char* sql;
    const char* rewritten;
    int count;
  };
  const std::vector<Case> cases = {
      {"SELECT ?, ?", "SELECT $1, $2", 2},
      {"SELECT ?2, ?, ?1", "SELECT $2, $3, $1", 3},
      {"WHERE a = :id OR b = :id OR c = @other", "WHERE a = $1 OR b = $1 OR c = $2", 2},
      {"SELECT 'it''s ?', \"col:x\", ?", "SELECT 'it''s ?', \"col:x\", $1", 1},
      {"SELECT x -- a ? here\n, ?", "SELECT x -- a ? here\n, $1", 1},
      {"SELECT /* :skipped */ ?", "SELECT /* :skipped */ $1", 1},
      {"SELECT CAST(:v AS BIGINT), :v::text", "SELECT CAST($1 AS BIGINT), $1::text", 1},
      {"SELECT $name, $2", "SELECT $1, $2", 1},
  };
  for (const Case& c : cases) {
    const Placeholders out = Placeholders::rewrite(c.sql);
    EXPECT_EQ(out.sql, c.rewritten) << c.sql;
    EXPECT_EQ(out.count, c.count) << c.sql;
  }
  // names records each named parameter once, with the number it got on first sight. :a is 1, the
  // bare ? takes 2, :b is 3, and the second :a reuses 1.
  const Placeholders named = Placeholders::rewrite("SELECT :a, ?, :b, :a");
  ASSERT_EQ(named.names.size(), 2U);
  EXPECT_EQ(named.names[0], (std::pair<std::string, int>{":a", 1}));
  EXPECT_EQ(named.names[1], (std::pair<std::string, int>{":b", 3}));
}

// The same checks on both engines: what the store's code relies on.
class ConnectionTest : public ::testing::TestWithParam<Engine> {
protected:
  // SQLite gets a file in the per-test temporary directory and PostgreSQL a database of its own,
  // so no test sees another's rows. The table uses PostgreSQL type names, which SQLite also
  // accepts as declared types.
  void SetUp() override {
    if (GetParam() == Engine::Sqlite) {
      connection_ =
          std::make_unique<manager::sql::SqliteConnection>(std::make_unique<SQLite::Database>(
              dir_.path() + "/store.sqlite", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
    } else {
      connection_ = std::make_unique<manager::sql::PostgresConnection>(
          manager_test::PostgresServer::shared().freshDatabase());
    }
    db().exec("CREATE TABLE items (id BIGINT PRIMARY KEY, name TEXT, price DOUBLE PRECISION, "
              "raw BYTEA)");
  }

  Connection& db() { return *connection_; }

  // Declared before connection_, so it is destroyed after the connection.
  manager_test::TempDir dir_;
  std::unique_ptr<Connection> connection_;
};

// Round-trips edge values: the largest int64, non-ASCII text with quotes and a semicolon, 0.1 +
// 0.2 compared exactly, and bytes including 0x00 and 0xff. After reset and clearBindings only
// parameter 1 is bound, so the second row must hold NULLs. ORDER BY id DESC returns the int64
// maximum first, then -7.
TEST_P(ConnectionTest, ValuesComeBackAsTheyWereBound) {
  EXPECT_EQ(db().engine(), GetParam());
  const std::vector<unsigned char> bytes = {0, 1, 0x7f, 0x80, 0xff};
  const std::string text = "naïve, \"quoted\"; it's ✓";
  {
    Statement insert(db(), "INSERT INTO items (id, name, price, raw) VALUES (?, ?, ?, ?)");
    insert.bind(1, std::numeric_limits<std::int64_t>::max());
    insert.bind(2, text);
    insert.bind(3, 0.1 + 0.2);
    insert.bind(4, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(insert.exec(), 1);
    insert.reset();
    insert.clearBindings();
    insert.bind(1, std::int64_t{-7});
    EXPECT_EQ(insert.exec(), 1); // the rest are NULL
  }
  Statement query(db(), "SELECT id, name, price, raw FROM items ORDER BY id DESC");
  ASSERT_TRUE(query.executeStep());
  EXPECT_EQ(query.getColumn(0).getInt64(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(query.getColumn(1).getString(), text);
  EXPECT_EQ(query.getColumn(2).getDouble(), 0.1 + 0.2);
  ASSERT_EQ(query.getColumn(3).getBytes(), static_cast<int>(bytes.size()));
  const auto* raw = static_cast<const unsigned char*>(query.getColumn(3).getBlob());
  EXPECT_EQ(std::vector<unsigned char>(raw, raw + bytes.size()), bytes);
  ASSERT_TRUE(query.executeStep());
  EXPECT_EQ(query.getColumn(0).getInt(), -7);
  for (int column = 1; column <= 3; ++column) {
    EXPECT_TRUE(query.getColumn(column).isNull()) << column;
  }
  EXPECT_FALSE(query.executeStep());
}

// One statement is reset and rebound for each row, and binding a name the SQL lacks throws Error.
// execAndGet yields the first column of the first row, or a NULL value when no row matches, as for
// id 9. exec returns the affected row count, 2 for ids 2 and 3.
TEST_P(ConnectionTest, NamedParametersAndExecAndGet) {
  Statement insert(db(), "INSERT INTO items (id, name) VALUES (:id, :name)");
  for (int i = 1; i <= 3; ++i) {
    insert.reset();
    insert.bind(":id", i);
    insert.bind(":name", "item " + std::to_string(i));
    insert.exec();
  }
  EXPECT_THROW(insert.bind(":missing", 1), manager::sql::Error);
  EXPECT_EQ(db().execAndGet("SELECT SUM(id) FROM items").getInt64(), 6);
  EXPECT_EQ(db().execAndGet("SELECT name FROM items WHERE id = 2").getString(), "item 2");
  EXPECT_TRUE(db().execAndGet("SELECT name FROM items WHERE id = 9").isNull());
  EXPECT_EQ(db().exec("UPDATE items SET price = 1 WHERE id >= 2"), 2);
}

// Keeps a SELECT stepping while an UPDATE runs on the same connection between steps. Each engine
// must still return all three ids and apply all three renames.
TEST_P(ConnectionTest, AStatementIsReadWhileOthersRunOnTheSameConnection) {
  db().exec("INSERT INTO items (id) VALUES (1), (2), (3)");
  Statement rows(db(), "SELECT id FROM items ORDER BY id");
  Statement rename(db(), "UPDATE items SET name = ? WHERE id = ?");
  std::vector<std::int64_t> seen;
  while (rows.executeStep()) {
    const std::int64_t id = rows.getColumn(0).getInt64();
    seen.push_back(id);
    rename.reset();
    rename.bind(1, std::string("n").append(std::to_string(id)));
    rename.bind(2, id);
    rename.exec();
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(db().execAndGet("SELECT COUNT(*) FROM items WHERE name LIKE 'n%'").getInt(), 3);
}

// A Transaction destroyed without commit rolls back, so row 2 is gone. In the third block the
// duplicate key 1 throws with Kind::Constraint, the destructor runs during unwinding, and row 3
// goes too, leaving the count at 1. Preparing SQL against a missing table throws at construction.
TEST_P(ConnectionTest, TransactionsCommitOrRollBack) {
  {
    manager::sql::Transaction transaction(db());
    db().exec("INSERT INTO items (id) VALUES (1)");
    transaction.commit();
  }
  {
    manager::sql::Transaction transaction(db());
    db().exec("INSERT INTO items (id) VALUES (2)");
  } // not committed
  EXPECT_EQ(db().execAndGet("SELECT COUNT(*) FROM items").getInt(), 1);
  // A failed statement inside a transaction: the whole transaction goes.
  try {
    manager::sql::Transaction transaction(db());
    db().exec("INSERT INTO items (id) VALUES (3)");
    db().exec("INSERT INTO items (id) VALUES (1)");
    FAIL() << "a duplicate key was accepted";
  } catch (const manager::sql::Error& e) {
    EXPECT_EQ(e.kind(), manager::sql::Error::Kind::Constraint) << e.what();
  }
  EXPECT_EQ(db().execAndGet("SELECT COUNT(*) FROM items").getInt(), 1);
  EXPECT_THROW((void)Statement(db(), "SELECT nothing FROM nowhere"), manager::sql::Error);
}

// The lambda names the instantiations so each test reads as Sqlite or Postgres.
INSTANTIATE_TEST_SUITE_P(Engines, ConnectionTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres), [](const auto& info) {
                           return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace

namespace {

// A batch written as arrays reads back element for element, whatever its
// texts hold: the quoting must never let an element end the array early,
// split in two, or turn into NULL.
TEST(ArrayLiteralTest, EveryElementComesBackAsItWasAdded) {
  // PostgreSQL only, since the reads use unnest and array casts.
  manager::sql::PostgresConnection db(manager_test::PostgresServer::shared().freshDatabase());
  // These texts are chosen to stress quoting: empty, the word NULL, commas, braces, double quotes,
  // backslashes including a trailing one, control characters, edge spaces, non-ASCII, and a 70
  // 000-character string.
  const std::vector<std::string> texts = {
      "", "plain", "NULL", "a,b", "{braces}", "say \"hi\"", "back\\slash\\", "\\\"",
      "line\nbreak\ttab", "  spaced  ", "ünïcødé ✓", std::string(70'000, 'x')};
  manager::sql::ArrayLiteral textArray;
  for (const std::string& text : texts) {
    textArray.add(text);
  }
  // This trailing element must come back as SQL NULL, not as the text "NULL" added earlier.
  textArray.addNull();
  // WITH ORDINALITY numbers the elements, so ORDER BY n returns them in the order they were added.
  Statement readTexts(db, "SELECT t, t IS NULL FROM unnest(CAST(? AS TEXT[])) "
                          "WITH ORDINALITY AS a(t, n) ORDER BY n");
  readTexts.bind(1, std::move(textArray).finish());
  for (const std::string& text : texts) {
    ASSERT_TRUE(readTexts.executeStep());
    EXPECT_EQ(readTexts.getColumn(0).getString(), text);
  }
  ASSERT_TRUE(readTexts.executeStep());
  // The boolean from t IS NULL is read as text, where PostgreSQL writes true as "t".
  EXPECT_EQ(readTexts.getColumn(1).getString(), "t");
  EXPECT_FALSE(readTexts.executeStep());

  const std::vector<std::int64_t> integers = {0, -1, std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max()};
  // There are five doubles but four integers. The loop adds the first four of each, then the last
  // double is added alone and the integer array gets a NULL. Both arrays thus hold five elements,
  // and row five reads a NULL integer.
  const std::vector<double> doubles = {0.0, 0.1, -2.5e-300, 1.7976931348623157e308, 1.0 / 3};
  manager::sql::ArrayLiteral integerArray;
  manager::sql::ArrayLiteral doubleArray;
  for (std::size_t i = 0; i < integers.size(); ++i) {
    integerArray.add(integers[i]);
    doubleArray.add(doubles[i]);
  }
  doubleArray.add(doubles.back());
  integerArray.addNull();
  Statement readNumbers(db, "SELECT i, d FROM unnest(CAST(? AS BIGINT[]), "
                            "CAST(? AS DOUBLE PRECISION[])) WITH ORDINALITY AS a(i, d, n) "
                            "ORDER BY n");
  readNumbers.bind(1, std::move(integerArray).finish());
  readNumbers.bind(2, std::move(doubleArray).finish());
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    ASSERT_TRUE(readNumbers.executeStep());
    if (i < integers.size()) {
      EXPECT_EQ(readNumbers.getColumn(0).getInt64(), integers[i]);
    } else {
      EXPECT_TRUE(readNumbers.getColumn(0).isNull());
    }
    // Exact equality means the literal must carry enough digits for every double, down to the tiny
    // and up to the largest one, to round-trip.
    EXPECT_EQ(readNumbers.getColumn(1).getDouble(), doubles[i]) << "exactly, not nearly";
  }
  // An ArrayLiteral with nothing added finishes as the empty array literal.
  EXPECT_EQ(manager::sql::ArrayLiteral().finish(), "{}");
}

} // namespace
