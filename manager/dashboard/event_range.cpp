/*
 * Builds the FROM and WHERE text for the events of a time range whose tasks match the dashboard's
 * tool, agent and model filters, and binds its placeholders. The constructor fixes both strings
 * once. bind() must then be used on a statement built from one of them, because it binds values in
 * the order the text was assembled: the range bounds first, then the task filter's values, then
 * the month condition's values.
 */
#include "manager/dashboard/event_range.h"

#include "manager/sql/statement.h"
#include "manager/store/event_months.h"

#include <limits>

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

// Without fromMs the upper bound is dropped as well, so an all-time query has neither a range
// condition nor a month condition.
EventRange::EventRange(sql::Connection& db, const DashboardQuery& query)
    : EventRange(db, query.fromMs, query.fromMs ? std::optional(query.nowMs) : std::nullopt,
                 filterOf(query)) {}

EventRange::EventRange(sql::Connection& db, std::optional<std::int64_t> fromMs,
                       std::optional<std::int64_t> toMs, const store::TaskFilter& tasks)
    : db_(db), fromMs_(fromMs), toMs_(toMs), tasks_(tasks.toSql("t")) {
  std::string range;
  if (fromMs_) {
    range += "e.occurred_ms >= ? AND ";
  }
  if (toMs_) {
    range += "e.occurred_ms <= ? AND ";
  }
  // The month condition is added only when a bound exists, and bind() repeats the same test, so
  // the placeholders and the bound values stay in step.
  const std::string months = fromMs_ || toMs_ ? store::EventMonths::condition(db) : "";
  fromWhere_ =
      " FROM events e JOIN tasks t ON t.id = e.task_id WHERE " + range + tasks_.condition + months;
  // Every event has its task (the key cascades), so without a condition on
  // the tasks they need not be looked up.
  eventsFromWhere_ =
      filtersTasks() ? fromWhere_ : " FROM events e WHERE " + range + "1 = 1" + months;
}

int EventRange::bind(sql::Statement& statement, int first) const {
  int index = first;
  if (fromMs_) {
    statement.bind(index++, *fromMs_);
  }
  if (toMs_) {
    statement.bind(index++, *toMs_);
  }
  index = tasks_.bind(statement, index);
  // An open side of the range is passed to the month condition as the smallest or largest 64-bit
  // value.
  if (fromMs_ || toMs_) {
    index = store::EventMonths::bind(db_, statement, index,
                                     fromMs_.value_or(std::numeric_limits<std::int64_t>::min()),
                                     toMs_.value_or(std::numeric_limits<std::int64_t>::max()));
  }
  return index;
}

} // namespace manager::dashboard
