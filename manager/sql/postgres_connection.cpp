/*
 * Implements Connection on libpqxx. Each distinct SQL text is rewritten by Placeholders, prepared
 * once under a generated name, and kept in compiled_. A PostgresPrepared holds its parameters as
 * text, runs the statement through PostgresConnection::run, keeps the whole result, and steps
 * through its rows. All SQL, including BEGIN and COMMIT, goes through one nontransaction, and
 * libpqxx exceptions leave as Error.
 */
#include "manager/sql/postgres_connection.h"

#include "manager/sql/error.h"
#include "manager/sql/placeholders.h"
#include "manager/sql/prepared.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <vector>

namespace manager::sql {

// The statements run outside any transaction of libpqxx's: the store says
// when one begins and ends, with SQL, as it does on SQLite.
struct PostgresConnection::Session {
  // Members initialise in declaration order, so the connection exists before the nontransaction
  // bound to it.
  explicit Session(const std::string& url) : connection(url), work(connection) {}
  pqxx::connection connection;
  pqxx::nontransaction work;
};

struct PostgresConnection::Compiled {
  std::string name;
  Placeholders placeholders;
};

namespace {

// SQLSTATE classes a caller can act on: 23 is an integrity violation, 40001
// a serialization failure and 40P01 a deadlock (the transaction may be run
// again).
Error translate(const pqxx::sql_error& e) {
  // For example, 23505 starts with "23" and gives Constraint.
  const std::string state = e.sqlstate();
  Error::Kind kind = Error::Kind::Other;
  if (state.rfind("23", 0) == 0) {
    kind = Error::Kind::Constraint;
  } else if (state == "40001" || state == "40P01") {
    kind = Error::Kind::Conflict;
  }
  return Error(e.what(), kind);
}

// SQL errors are checked first so they keep their SQLSTATE kind; other libpqxx failures become
// Kind::Other.
template <typename Work> auto guarded(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const pqxx::sql_error& e) {
    throw translate(e);
  } catch (const pqxx::failure& e) {
    throw Error(e.what());
  }
}

constexpr char kHex[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

class PostgresPrepared final : public Prepared {
public:
  // One slot per parameter number, numbered from 1 to placeholders.count.
  PostgresPrepared(PostgresConnection& connection, const PostgresConnection::Compiled& compiled)
      : connection_(connection), compiled_(compiled),
        values_(static_cast<std::size_t>(compiled.placeholders.count)) {}

  // An empty slot is passed as a null pointer, which libpq sends as SQL NULL.
  void bindNull(int index) override { slot(index).reset(); }
  void bindInt64(int index, std::int64_t value) override { slot(index) = std::to_string(value); }
  void bindDouble(int index, double value) override {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    slot(index) = std::string(buffer, end);
  }
  // The value is always stored as its own string in the slot, so it need not outlive the call.
  void bindText(int index, const std::string& value, bool) override {
    // PostgreSQL text holds no NUL; a value with one keeps what comes before.
    const std::size_t nul = value.find('\0');
    slot(index) = nul == std::string::npos ? value : value.substr(0, nul);
  }
  // bytea's hex input form: "\x" followed by two lowercase digits per byte, so bytes 0x0A 0xFF
  // become "\x0aff".
  void bindBlob(int index, const void* data, int size) override {
    std::string hex = "\\x";
    hex.reserve(2 + 2 * static_cast<std::size_t>(size));
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < size; ++i) {
      hex += kHex[bytes[i] >> 4];
      hex += kHex[bytes[i] & 0xf];
    }
    slot(index) = std::move(hex);
  }
  // A name matches only with its prefix, as rewrite recorded it, for example ":id".
  [[nodiscard]] int parameterIndex(const char* name) const override {
    for (const auto& [known, number] : compiled_.placeholders.names) {
      if (known == name) {
        return number;
      }
    }
    throw Error(std::string("no parameter named ") + name);
  }

  // The first step executes and keeps the whole result; row_ goes from -1 to 0. Later steps only
  // move the row. The decoded blobs are dropped because they belong to the previous row.
  bool step() override {
    if (!result_) {
      result_ = execute();
      row_ = -1;
    }
    ++row_;
    blobs_.clear();
    return row_ < static_cast<int>(result_->size());
  }
  // Executes anew and drops any kept result, so a later step runs the statement again.
  int run() override {
    const pqxx::result result = execute();
    result_.reset();
    return static_cast<int>(result.affected_rows());
  }
  // Bindings stay in values_, so the next step runs again with the same values.
  void reset() override {
    result_.reset();
    blobs_.clear();
  }
  void clearBindings() override {
    for (auto& value : values_) {
      value.reset();
    }
  }

  [[nodiscard]] int columnCount() const override {
    return result_ ? static_cast<int>(result_->columns()) : 0;
  }
  [[nodiscard]] bool isNull(int column) const override { return field(column).is_null(); }
  // NULL reads as 0. Text that is not a whole integer is truncated through strtod, so "12.75"
  // gives 12.
  [[nodiscard]] std::int64_t int64At(int column) const override {
    const pqxx::field f = field(column);
    if (f.is_null()) {
      return 0;
    }
    const char* text = f.c_str();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text, text + f.size(), value);
    if (error == std::errc{} && end == text + f.size()) {
      return value;
    }
    // A sum or average answers numeric; SQLite would give its integer part.
    return static_cast<std::int64_t>(std::strtod(text, nullptr));
  }
  [[nodiscard]] double doubleAt(int column) const override {
    const pqxx::field f = field(column);
    return f.is_null() ? 0.0 : std::strtod(f.c_str(), nullptr);
  }
  [[nodiscard]] const char* textAt(int column) const override { return field(column).c_str(); }
  // For bytea this is the size of the decoded bytes, not the length of the hex text.
  [[nodiscard]] int bytesAt(int column) const override {
    const pqxx::field f = field(column);
    if (isBytea(f)) {
      return static_cast<int>(decoded(column).size());
    }
    return static_cast<int>(f.size());
  }
  [[nodiscard]] const void* blobAt(int column) const override {
    const pqxx::field f = field(column);
    if (isBytea(f)) {
      return decoded(column).data();
    }
    return f.c_str();
  }

private:
  // Throws Error for any number outside 1..count.
  std::optional<std::string>& slot(int index) {
    if (index < 1 || index > static_cast<int>(values_.size())) {
      throw Error("no parameter " + std::to_string(index));
    }
    return values_[static_cast<std::size_t>(index - 1)];
  }

  // The pointers stay valid for the call because values_ is not changed while it runs.
  pqxx::result execute() {
    std::vector<const char*> pointers;
    pointers.reserve(values_.size());
    for (const auto& value : values_) {
      pointers.push_back(value ? value->c_str() : nullptr);
    }
    return connection_.run(compiled_, pointers.data());
  }

  // Throws unless a step has landed on a row and the column lies within the result.
  [[nodiscard]] pqxx::field field(int column) const {
    if (!result_ || row_ < 0 || row_ >= static_cast<int>(result_->size()) || column < 0 ||
        column >= static_cast<int>(result_->columns())) {
      throw Error("no column " + std::to_string(column) + " in the current row");
    }
    return (*result_)[row_][column];
  }

  // bytea arrives as text in hex: "\x" then two digits a byte.
  [[nodiscard]] static bool isBytea(const pqxx::field& f) {
    // 17 is PostgreSQL's type oid for bytea.
    constexpr pqxx::oid kByteaOid = 17;
    return f.type() == kByteaOid;
  }
  // Decoded once per column and kept until the next step or reset, so the pointer blobAt returns
  // stays valid for the row. For example, "\x0aff" gives two bytes.
  [[nodiscard]] const std::string& decoded(int column) const {
    auto known = blobs_.find(column);
    if (known != blobs_.end()) {
      return known->second;
    }
    const pqxx::field f = field(column);
    std::string bytes;
    const char* text = f.c_str();
    const std::size_t size = f.size();
    if (size >= 2 && text[0] == '\\' && text[1] == 'x') {
      bytes.reserve((size - 2) / 2);
      for (std::size_t i = 2; i + 1 < size; i += 2) {
        bytes += static_cast<char>(hexValue(text[i]) << 4 | hexValue(text[i + 1]));
      }
    }
    return blobs_.emplace(column, std::move(bytes)).first->second;
  }

  PostgresConnection& connection_;
  const PostgresConnection::Compiled& compiled_;
  std::vector<std::optional<std::string>> values_;
  std::optional<pqxx::result> result_;
  int row_ = -1;
  mutable std::unordered_map<int, std::string> blobs_;
};

} // namespace

// The session is built inside guarded, so an unreachable server or a refused login throws Error.
PostgresConnection::PostgresConnection(const std::string& url) {
  guarded([&] { session_ = std::make_unique<Session>(url); });
}

PostgresConnection::~PostgresConnection() = default;

int PostgresConnection::exec(const std::string& sql) {
  return guarded([&] { return static_cast<int>(session_->work.exec(sql).affected_rows()); });
}

// The cache is keyed by the exact SQL text, so texts differing only in spacing are prepared
// separately. The returned statement refers to a Compiled that lives as long as the connection.
std::unique_ptr<Prepared> PostgresConnection::prepare(std::string_view sql) {
  std::string key(sql);
  auto known = compiled_.find(key);
  if (known == compiled_.end()) {
    auto compiled = std::make_unique<Compiled>();
    // A name never given before, even after a statement failed to compile.
    compiled->name = std::string("q").append(std::to_string(++statementsNamed_));
    compiled->placeholders = Placeholders::rewrite(sql);
    // Prepared at once, so a statement that cannot compile fails here, as it
    // does on SQLite, rather than at its first run.
    guarded([&] {
      session_->connection.prepare(compiled->name, compiled->placeholders.sql);
      session_->connection.prepare_now(compiled->name);
    });
    known = compiled_.emplace(std::move(key), std::move(compiled)).first;
  }
  return std::make_unique<PostgresPrepared>(*this, *known->second);
}

// `values` must hold placeholders.count entries, one per parameter number.
pqxx::result PostgresConnection::run(const Compiled& statement, const char* const* values) {
  const auto count = static_cast<std::size_t>(statement.placeholders.count);
  return guarded([&] {
    return session_->work.exec_prepared(statement.name,
                                        pqxx::prepare::make_dynamic_params(values, values + count));
  });
}

void PostgresConnection::begin(Begin kind) {
  // A read snapshot uses REPEATABLE READ READ ONLY, so every read in the transaction sees the same
  // snapshot.
  exec(kind == Begin::ReadSnapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
}

void PostgresConnection::commit() {
  exec("COMMIT");
}

void PostgresConnection::rollback() {
  exec("ROLLBACK");
}

} // namespace manager::sql
