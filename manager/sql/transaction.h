#pragma once

#include "manager/sql/connection.h"

namespace manager::sql {

// A transaction that rolls back unless committed.
class Transaction final {
public:
  explicit Transaction(Connection& connection, Connection::Begin kind = Connection::Begin::Write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

private:
  Connection& connection_;
  bool open_ = true;
};

} // namespace manager::sql
