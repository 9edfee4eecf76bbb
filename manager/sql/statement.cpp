/*
 * Prepares a Statement through its connection and adds two helpers: a one-value query and a reset
 * that swallows errors.
 */
#include "manager/sql/statement.h"

#include "manager/sql/connection.h"

namespace manager::sql {

Statement::Statement(Connection& connection, std::string_view sql)
    : prepared_(connection.prepare(sql)) {}

Value Connection::execAndGet(std::string_view sql) {
  Statement query(*this, sql);
  // No row and a NULL first column both answer the null Value.
  if (!query.executeStep() || query.isColumnNull(0)) {
    return {};
  }
  const Column column = query.getColumn(0);
  return {column.getString(), column.getInt64(), column.getDouble()};
}

bool Statement::tryReset() noexcept {
  try {
    prepared_->reset();
    return true;
  } catch (...) {
    return false;
  }
}

} // namespace manager::sql
