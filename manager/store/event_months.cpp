#include "manager/store/event_months.h"

#include "manager/sql/array_literal.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"

namespace manager::store {

std::string EventMonths::condition(sql::Connection& db, const char* alias) {
  if (db.engine() != sql::Engine::Postgres) {
    return "";
  }
  return std::string(" AND ") + alias + ".task_month = ANY(CAST(? AS BIGINT[]))";
}

int EventMonths::bind(sql::Connection& db, sql::Statement& statement, int index,
                      std::int64_t fromMs, std::int64_t toMs) {
  if (db.engine() != sql::Engine::Postgres) {
    return index;
  }
  sql::Statement months(db, "SELECT task_month FROM event_months "
                            "WHERE occurred_month >= quillmark_event_month(CAST(? AS BIGINT)) "
                            "AND occurred_month <= quillmark_event_month(CAST(? AS BIGINT))");
  months.bind(1, fromMs);
  months.bind(2, toMs);
  sql::ArrayLiteral found;
  while (months.executeStep()) {
    found.add(months.getColumn(0).getInt64());
  }
  statement.bind(index, std::move(found).finish());
  return index + 1;
}

} // namespace manager::store
