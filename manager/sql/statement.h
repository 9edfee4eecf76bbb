#pragma once

#include "manager/sql/column.h"
#include "manager/sql/prepared.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace manager::sql {

class Connection;

// A statement on a connection of either engine, compiled once and run as
// often as needed: bind, then step through rows (`executeStep`) or run it to
// its end (`exec`). Binding with no value binds NULL.
class Statement final {
public:
  Statement(Connection& connection, std::string_view sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;
  ~Statement() = default;

  void bind(int index) { prepared_->bindNull(index); }
  void bind(int index, std::int32_t value) { prepared_->bindInt64(index, value); }
  void bind(int index, std::uint32_t value) { prepared_->bindInt64(index, value); }
  void bind(int index, std::int64_t value) { prepared_->bindInt64(index, value); }
  void bind(int index, long long value) {
    prepared_->bindInt64(index, static_cast<std::int64_t>(value));
  }
  void bind(int index, double value) { prepared_->bindDouble(index, value); }
  void bind(int index, const std::string& value) { prepared_->bindText(index, value, true); }
  void bind(int index, const char* value) { prepared_->bindText(index, std::string(value), true); }
  void bind(int index, const void* data, int size) { prepared_->bindBlob(index, data, size); }
  // The value, or NULL when there is none.
  template <typename T> void bind(int index, const std::optional<T>& value) {
    if (value) {
      bind(index, *value);
    } else {
      bind(index);
    }
  }
  // Text that stays alive and unchanged until the statement has run.
  void bindNoCopy(int index, const std::string& value) { prepared_->bindText(index, value, false); }

  template <typename... Value> void bind(const char* name, Value&&... value) {
    bind(prepared_->parameterIndex(name), std::forward<Value>(value)...);
  }
  void bindNoCopy(const char* name, const std::string& value) {
    bindNoCopy(prepared_->parameterIndex(name), value);
  }

  // Moves to the next row; false when there are no more.
  bool executeStep() { return prepared_->step(); }
  // Runs the statement to its end; answers the number of rows it changed.
  int exec() { return prepared_->run(); }
  [[nodiscard]] Column getColumn(int index) const { return {*prepared_, index}; }
  [[nodiscard]] bool isColumnNull(int index) const { return prepared_->isNull(index); }
  [[nodiscard]] int getColumnCount() const { return prepared_->columnCount(); }

  void reset() { prepared_->reset(); }
  // reset() that ignores the error of the last run, which its caller has
  // heard already.
  bool tryReset() noexcept;
  void clearBindings() { prepared_->clearBindings(); }

private:
  std::unique_ptr<Prepared> prepared_;
};

} // namespace manager::sql
