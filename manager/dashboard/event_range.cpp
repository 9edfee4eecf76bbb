#include "manager/dashboard/event_range.h"

#include "manager/sql/statement.h"
#include "manager/store/event_months.h"

namespace manager::dashboard {

EventRange::EventRange(sql::Connection& db, const DashboardQuery& query)
    : db_(db), query_(query) {
  store::TaskFilter filter;
  filter.sourceTool = query.sourceTool;
  filter.agentId = query.agentId;
  filter.model = query.model;
  tasks_ = filter.toSql("t");
  fromWhere_ = " FROM events e JOIN tasks t ON t.id = e.task_id WHERE ";
  fromWhere_ += query.fromMs
                    ? "e.occurred_ms >= ? AND e.occurred_ms <= ?" + store::EventMonths::condition(db)
                    : std::string("1 = 1");
  fromWhere_ += " AND ";
  fromWhere_ += tasks_.condition;
}

int EventRange::bind(sql::Statement& statement, int first) const {
  int index = first;
  if (query_.fromMs) {
    statement.bind(index++, *query_.fromMs);
    statement.bind(index++, query_.nowMs);
    index = store::EventMonths::bind(db_, statement, index, *query_.fromMs, query_.nowMs);
  }
  return tasks_.bind(statement, index);
}

} // namespace manager::dashboard
