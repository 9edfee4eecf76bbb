/*
 * Answers the task list and task detail requests as JSON, reading inside the database's read
 * callback. list counts the filtered tasks and fetches one page of summaries, newest first. detail
 * returns one summary plus its event timeline, with the task's total cost and cost source. Both
 * build summaries with summaryFromRow, which depends on the column order of kSummaryColumns.
 */
#include "manager/store/task_reader.h"

#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/cost_source.h"
#include "manager/store/database.h"
#include "manager/store/query_hints.h"
#include "manager/util/timestamps.h"

namespace manager::store {

namespace {

using Json = nlohmann::ordered_json;
using util::Timestamps;

// The columns of a summary, with the per-task retry and token totals the
// store keeps with the events.
constexpr const char* kSummaryColumns = R"sql(
  t.id, t.source_tool, t.status, t.title, t.started_ms, t.ended_ms,
  t.repo_name, t.git_branch, t.project_root, t.agent_id,
  t.retry_count, t.input_tokens, t.output_tokens)sql";

// SQL NULL becomes JSON null; otherwise the text is returned as it is.
Json optionalText(const sql::Column& column) {
  return column.isNull() ? Json(nullptr) : Json(column.getString());
}

// SQL NULL becomes JSON null; otherwise the milliseconds are formatted as a timestamp.
Json optionalTime(const sql::Column& column) {
  return column.isNull() ? Json(nullptr) : Json(Timestamps::format(column.getInt64()));
}

// Column indexes follow kSummaryColumns: retry_count, input_tokens and output_tokens are columns
// 10 to 12.
Json summaryFromRow(sql::Statement& row) {
  Json item = Json::object();
  item["id"] = row.getColumn(0).getString();
  item["source_tool"] = row.getColumn(1).getString();
  item["status"] = row.getColumn(2).getString();
  item["retry_count"] = row.getColumn(10).getInt64();
  item["title"] = optionalText(row.getColumn(3));
  item["started_at"] = Timestamps::format(row.getColumn(4).getInt64());
  item["ended_at"] = optionalTime(row.getColumn(5));
  item["input_tokens"] = row.getColumn(11).getInt64();
  item["output_tokens"] = row.getColumn(12).getInt64();
  item["repo_name"] = optionalText(row.getColumn(6));
  item["git_branch"] = optionalText(row.getColumn(7));
  item["project_root"] = optionalText(row.getColumn(8));
  item["agent_id"] = optionalText(row.getColumn(9));
  return item;
}

// Parses without exceptions. Invalid text, or valid JSON that is not an object, becomes an empty
// object.
Json parsePayload(const std::string& text) {
  Json payload = Json::parse(text, nullptr, false);
  return payload.is_object() ? payload : Json::object();
}

} // namespace

Json TaskReader::list(const TaskFilter& filter, std::int64_t page, std::int64_t size) {
  Json body = Json::object();
  db_.read([&](sql::Connection& db) {
    const TaskFilter::Sql where = filter.toSql("t");
    std::int64_t total = 0;
    // With a model filter, the count starts from task_models and joins tasks; joinInOrder supplies
    // the text between the two tables. The model takes placeholder 1 and the remaining conditions
    // start at 2.
    if (filter.model) {
      // Counted from the model's own tasks rather than by a lookup per task.
      TaskFilter rest = filter;
      rest.model.reset();
      const TaskFilter::Sql others = rest.toSql("t");
      sql::Statement count(db, std::string("SELECT COUNT(*) FROM task_models fm") +
                                   joinInOrder(db) + "tasks t ON t.id = fm.task_id WHERE " +
                                   "fm.model = ? AND " + others.condition);
      count.bind(1, *filter.model);
      others.bind(count, 2);
      count.executeStep();
      total = count.getColumn(0).getInt64();
    } else {
      sql::Statement count(db, "SELECT COUNT(*) FROM tasks t WHERE " + where.condition);
      where.bind(count);
      count.executeStep();
      total = count.getColumn(0).getInt64();
    }

    // The page is found in the (started_ms, id) index, which holds both sort
    // keys, so skipping to a late page reads no task rows; only its own rows
    // are read whole.
    // SQLite finds a row fastest by its rowid; PostgreSQL has none.
    const std::string row = db.engine() == sql::Engine::Sqlite ? "t.rowid" : "t.id";
    // The inner query selects only the page's keys; the outer query reads those rows and sorts
    // again, because IN does not keep the inner order. id breaks ties on started_ms, so pages
    // neither overlap nor skip rows.
    sql::Statement rows(db, std::string("SELECT ") + kSummaryColumns + " FROM tasks t WHERE " +
                                row + " IN (SELECT " + row + " FROM tasks t WHERE " +
                                where.condition +
                                " ORDER BY t.started_ms DESC, t.id DESC LIMIT ? OFFSET ?) "
                                "ORDER BY t.started_ms DESC, t.id DESC");
    // The filter's values take the first placeholders, and LIMIT and OFFSET follow them. Example:
    // page 2 with size 50 binds 50 and an offset of 100, so pages count from 0.
    const int next = where.bind(rows);
    rows.bind(next, size);
    rows.bind(next + 1, page * size);
    Json items = Json::array();
    while (rows.executeStep()) {
      items.push_back(summaryFromRow(rows));
    }
    body["items"] = std::move(items);
    body["totalCount"] = total;
  });
  return body;
}

std::optional<Json> TaskReader::detail(const std::string& id) {
  std::optional<Json> result;
  db_.read([&](sql::Connection& db) {
    sql::Statement task(db,
                        std::string("SELECT ") + kSummaryColumns + " FROM tasks t WHERE t.id = ?");
    task.bind(1, id);
    // Unknown id: the callback returns early and result stays empty.
    if (!task.executeStep()) {
      return;
    }
    Json body = summaryFromRow(task);
    // id breaks ties between events at the same millisecond, so the timeline order is stable.
    sql::Statement events(db, R"sql(
      SELECT event_type, summary, occurred_ms, is_retry_signal, payload, cost_usd, cost_by_agent
      FROM events WHERE task_id = ? ORDER BY occurred_ms, id)sql");
    events.bind(1, id);
    Json timeline = Json::array();
    // cost stays empty until a priced request is seen, so a task without one reports null rather
    // than 0.
    std::optional<double> cost;
    std::int64_t ours = 0;
    std::int64_t agents = 0;
    while (events.executeStep()) {
      Json event = Json::object();
      const std::string type = events.getColumn(0).getString();
      event["eventType"] = type;
      event["summary"] = events.getColumn(1).getString();
      event["occurredAt"] = Timestamps::format(events.getColumn(2).getInt64());
      event["isRetrySignal"] = events.getColumn(3).getInt() != 0;
      event["payload"] = parsePayload(events.getColumn(4).getString());
      // Only requests carry a cost and a cost source. ours and agents count priced requests by
      // where their cost came from, and both feed CostSource::ofTask.
      if (type == "TOKEN_USAGE") {
        const bool priced = !events.isColumnNull(5);
        const bool byAgent = events.getColumn(6).getInt64() != 0;
        event["costUsd"] = priced ? Json(events.getColumn(5).getDouble()) : Json(nullptr);
        event["costSource"] = CostSource::ofRequest(priced, byAgent);
        if (priced) {
          cost = cost.value_or(0.0) + events.getColumn(5).getDouble();
          ++(byAgent ? agents : ours);
        }
      }
      timeline.push_back(std::move(event));
    }
    body["cost_usd"] = cost ? Json(*cost) : Json(nullptr);
    body["cost_source"] = CostSource::ofTask(ours, agents);
    body["timeline"] = std::move(timeline);
    result = std::move(body);
  });
  return result;
}

} // namespace manager::store
