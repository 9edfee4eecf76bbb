#include "manager/sql/transaction.h"

namespace manager::sql {

Transaction::Transaction(Connection& connection, Connection::Begin kind) : connection_(connection) {
  connection_.begin(kind);
}

Transaction::~Transaction() {
  if (open_) {
    try {
      connection_.rollback();
    } catch (...) {
      // The connection is gone or already out of the transaction; either way
      // nothing of it was committed.
    }
  }
}

void Transaction::commit() {
  connection_.commit();
  open_ = false;
}

} // namespace manager::sql
