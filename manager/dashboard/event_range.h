#pragma once

#include "manager/dashboard/dashboard_query.h"
#include "manager/store/task_filter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace manager::sql {
class Connection;
class Statement;
} // namespace manager::sql

namespace manager::dashboard {

// The events a question about a range reads: those that happened in
// [fromMs, nowMs] (all time without fromMs), of tasks matching the query's
// filters whenever the task started — the same slice the dashboard counts.
// Renders to "FROM events e JOIN tasks t ... WHERE <condition>" with "?"
// placeholders; values are only ever bound.
class EventRange final {
public:
  EventRange(sql::Connection& db, const DashboardQuery& query);
  // The events of [fromMs, toMs] (each bound optional) of the tasks matching
  // `tasks`.
  EventRange(sql::Connection& db, std::optional<std::int64_t> fromMs,
             std::optional<std::int64_t> toMs, const store::TaskFilter& tasks);

  // " FROM events e JOIN tasks t ON t.id = e.task_id WHERE <range and filters>"
  [[nodiscard]] const std::string& fromWhere() const { return fromWhere_; }
  // Whether the query narrows the tasks (a tool, an agent, a model...).
  [[nodiscard]] bool filtersTasks() const { return !tasks_.values.empty(); }
  // " FROM events e WHERE <range>" when no task filter applies (the events
  // alone, for a query that reads nothing of their tasks), else fromWhere();
  // the same placeholders.
  [[nodiscard]] const std::string& eventsFromWhere() const { return eventsFromWhere_; }
  // Binds the placeholders of fromWhere() (or eventsFromWhere()) starting at
  // `first`; returns the next index.
  int bind(sql::Statement& statement, int first = 1) const;

private:
  sql::Connection& db_;
  std::optional<std::int64_t> fromMs_;
  std::optional<std::int64_t> toMs_;
  store::TaskFilter::Sql tasks_;
  std::string fromWhere_;
  std::string eventsFromWhere_;
};

} // namespace manager::dashboard
