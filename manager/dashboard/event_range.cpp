#include "manager/dashboard/event_range.h"

#include "manager/sql/statement.h"

namespace manager::dashboard {

namespace {

store::TaskFilter filterOf(const DashboardQuery& query) {
  store::TaskFilter filter;
  filter.sourceTool = query.sourceTool;
  filter.agentId = query.agentId;
  filter.model = query.model;
  return filter;
}

} // namespace

EventRange::EventRange(const DashboardQuery& query)
    : EventRange(query.fromMs, query.fromMs ? std::optional(query.nowMs) : std::nullopt,
                 filterOf(query)) {}

EventRange::EventRange(std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs,
                       const store::TaskFilter& tasks)
    : fromMs_(fromMs), toMs_(toMs), tasks_(tasks.toSql("t")) {
  fromWhere_ = " FROM events e JOIN tasks t ON t.id = e.task_id WHERE ";
  if (fromMs_) {
    fromWhere_ += "e.occurred_ms >= ? AND ";
  }
  if (toMs_) {
    fromWhere_ += "e.occurred_ms <= ? AND ";
  }
  fromWhere_ += tasks_.condition;
}

int EventRange::bind(sql::Statement& statement, int first) const {
  int index = first;
  if (fromMs_) {
    statement.bind(index++, *fromMs_);
  }
  if (toMs_) {
    statement.bind(index++, *toMs_);
  }
  return tasks_.bind(statement, index);
}

} // namespace manager::dashboard
