#pragma once

#include "manager/sql/connection.h"

#include <string>

namespace manager::store {

// SQLite is told which index to read and which table to read first where its
// planner would choose worse; PostgreSQL plans by its statistics and has no
// such hints. Both give text to splice between two parts of a FROM clause.
[[nodiscard]] inline std::string indexedBy(sql::Connection& db, const char* index) {
  return db.engine() == sql::Engine::Sqlite ? std::string(" INDEXED BY ") + index + " " : " ";
}
[[nodiscard]] inline const char* joinInOrder(sql::Connection& db) {
  return db.engine() == sql::Engine::Sqlite ? " CROSS JOIN " : " JOIN ";
}

} // namespace manager::store
