/*
 * Loads one period's dashboard figures by splitting its range into whole hours, days and blocks,
 * read from the rollup tables, and short windows at its ends, read from the tasks and events
 * themselves. A Reader adds every row it reads into groups keyed by status and duration bucket, or
 * by event type, model and retry flag, plus per-tool, per-agent, per-repository, per-model and
 * per-quarter-hour sums. load() fills a separate Reader for the aggregated spans, caches its sums
 * under a key built from the query and spans, and merges them into the main Reader. The main
 * Reader then reads the raw windows, picks the most retried tasks and flattens everything into a
 * PeriodData. The same cache keeps the agents' standings for the store generation they were read
 * at.
 */
#include "manager/dashboard/period_loader.h"

#include "manager/dashboard/dashboard_tables.h"
#include "manager/dashboard/range_pieces.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/event_months.h"
#include "manager/store/query_hints.h"
#include "manager/store/rollup_delta.h"
#include "manager/store/task_figures.h"
#include "manager/store/task_filter.h"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

namespace manager::dashboard {

namespace {

using store::indexedBy;
using store::joinInOrder;

using store::RollupDelta;
using store::TaskFigures;

constexpr std::int64_t kQuarterMs = RollupDelta::kQuarterMs;
// Below this many tasks in the range, mostRetried() reads them by start time whatever the ratio of
// retried tasks says.
constexpr std::int64_t kWalkByStartBelow = 5000;

// A NULL column becomes nullopt rather than an empty string, so a stored empty value stays
// distinct from a missing one.
std::optional<std::string> optionalText(const sql::Column& column) {
  if (column.isNull()) {
    return std::nullopt;
  }
  return column.getString();
}

// Reads the query's columns 0..6 as an EventQuarter's sums (kEventSumsSql).
void addSums(EventGroup& group, sql::Statement& row, int first) {
  // Adds rather than assigns, because rows from several spans, windows and quarters fold into the
  // same group.
  group.count += row.getColumn(first).getInt64();
  group.input += row.getColumn(first + 1).getInt64();
  group.output += row.getColumn(first + 2).getInt64();
  group.cacheWrite += row.getColumn(first + 3).getInt64();
  group.cacheRead += row.getColumn(first + 4).getInt64();
  group.costUsd += row.getColumn(first + 5).getDouble();
  group.unpriced += row.getColumn(first + 6).getInt64();
}

} // namespace

// What a period's aggregated part adds up to: groups keyed as the builder
// needs them (the ends of the range and the most retried tasks come later).
struct PeriodLoader::AggregateSums {
  // Tools, agents, repositories, models and quarters already in their final shape; tasks and
  // events stay in the maps below until finish() flattens them.
  PeriodData data;
  // Keyed by status and duration bucket, so rows of the same group from different spans and
  // windows end up in one entry.
  std::map<std::pair<std::string, int>, TaskGroup> tasks;
  // Keyed by event type, model (empty for none) and retry flag.
  std::map<std::tuple<std::string, std::string, bool>, EventGroup> events;
};

// One period being read: groups keyed as the builder needs them.
class PeriodLoader::Reader final {
public:
  Reader(sql::Connection& db, const DashboardQuery& query, bool breakdowns)
      : db_(db), query_(query), breakdowns_(breakdowns) {
    store::TaskFilter filter;
    filter.sourceTool = query.sourceTool;
    filter.agentId = query.agentId;
    filter.model = query.model;
    // Only the tool, agent and model filters go into this condition; each raw query binds its own
    // time window ahead of the filter's values.
    tasksWhere_ = filter.toSql("t");
  }

  // Hour or day rows of the aggregates.
  void aggregated(const RangePieces::Span& span) {
    // With no model filter, via_model is bound to the empty string, which selects the rows whose
    // via_model is empty.
    std::string where = "via_model = ? AND scope = ? AND span_ms = ?";
    // A span without buckets takes all of its rows, and then no bucket bounds are bound.
    if (span.buckets) {
      where += " AND bucket_ms >= ? AND bucket_ms < ?";
    }
    where += partyConditions();
    // Binds in the order the condition text was built: model, scope, span length, the optional
    // bucket bounds, then the tool and agent values.
    const auto bindScope = [&](sql::Statement& st, int scope) {
      int i = 1;
      st.bind(i++, query_.model.value_or(""));
      st.bind(i++, scope);
      st.bind(i++, span.spanMs);
      if (span.buckets) {
        st.bind(i++, span.buckets->from);
        st.bind(i++, span.buckets->to);
      }
      bindParties(st, i);
    };
    const auto bind = [&](sql::Statement& st) { bindScope(st, scope()); };

    // Unfiltered, the tables by tool and by agent have rows of their own.
    const bool perParty = scope() == RollupDelta::AllToolsAndAgents;
    // The seven sums in the column order that taskSums() reads them.
    constexpr const char* kTaskSums = "SUM(tasks), SUM(retried_tasks), SUM(retries), "
                                      "SUM(input_tokens), SUM(output_tokens), SUM(ended), "
                                      "SUM(duration_ms) FROM task_rollup WHERE ";
    // Columns 0 to 3 are the grouping keys, so the sums start at column 4.
    sql::Statement tasks(db_, std::string("SELECT source_tool, agent_id, status, "
                                          "duration_bucket, ") +
                                  kTaskSums + where + " GROUP BY 1, 2, 3, 4");
    bind(tasks);
    while (tasks.executeStep()) {
      const TaskFigures::Sums sums = taskSums(tasks, 4);
      addToGroup(tasks.getColumn(2).getString(), tasks.getColumn(3).getInt(), sums);
      // Filtered rows carry their own tool and agent, so they feed the party tables directly;
      // addToParty() skips an empty agent id.
      if (!perParty) {
        addToParty(sums_.data.tools, tasks.getColumn(0).getString(), sums);
        addToParty(sums_.data.agents, tasks.getColumn(1).getString(), sums);
      }
    }
    if (perParty) {
      // The same condition text is used with a different scope value, so each party table is read
      // from that scope's rows.
      for (const auto& [scope, column, figures] :
           {std::tuple{RollupDelta::PerTool, "source_tool", &sums_.data.tools},
            std::tuple{RollupDelta::PerAgent, "agent_id", &sums_.data.agents}}) {
        sql::Statement parties(db_, std::string("SELECT ") + column + ", " + kTaskSums + where +
                                        " GROUP BY 1");
        bindScope(parties, scope);
        while (parties.executeStep()) {
          addToParty(*figures, parties.getColumn(0).getString(), taskSums(parties, 1));
        }
      }
    }

    // COALESCE keeps the cost at 0.0 when every row's cost is NULL; the ten columns from index 3
    // match addSums().
    sql::Statement events(db_,
                          "SELECT event_type, model, is_retry, SUM(events), "
                          "SUM(input_tokens), SUM(output_tokens), "
                          "SUM(cache_write_tokens), SUM(cache_read_tokens), "
                          "COALESCE(SUM(cost_usd), 0.0), SUM(unpriced) FROM event_rollup WHERE " +
                              where + " GROUP BY 1, 2, 3");
    bind(events);
    while (events.executeStep()) {
      // An empty model string stays unset in the group; see eventGroup().
      addSums(eventGroup(events.getColumn(0).getString(), events.getColumn(1).getString(),
                         events.getColumn(2).getInt() != 0),
              events, 3);
    }
    // The repository and model tables are read only with breakdowns.
    if (!breakdowns_) {
      return;
    }

    sql::Statement repos(db_, "SELECT repo_name, SUM(tasks), SUM(completed), SUM(retries) "
                              "FROM repo_rollup WHERE " +
                                  where + " GROUP BY 1");
    bind(repos);
    while (repos.executeStep()) {
      // Positional initialisation follows RepoGroup's field order: tasks, completed, retries.
      sums_.data.repos[repos.getColumn(0).getString()] +=
          RepoGroup{repos.getColumn(1).getInt64(), repos.getColumn(2).getInt64(),
                    repos.getColumn(3).getInt64()};
    }
    sql::Statement models(db_, "SELECT model, SUM(tasks), SUM(retried_tasks), SUM(retries) "
                               "FROM model_use_rollup WHERE " +
                                   where + " GROUP BY 1");
    bind(models);
    while (models.executeStep()) {
      // Positional initialisation follows ModelUse's field order: tasks, retried tasks, retries.
      sums_.data.models[models.getColumn(0).getString()] +=
          ModelUse{models.getColumn(1).getInt64(), models.getColumn(2).getInt64(),
                   models.getColumn(3).getInt64()};
    }
  }

  // A few minutes at an end of the range, from the tasks and events.
  void raw(const RangePieces::Window& window) {
    // Tasks that started inside the window, with their stored figures; COALESCE turns a missing
    // agent into an empty id, which addToParty() skips.
    sql::Statement tasks(db_, R"sql(
      SELECT t.id, t.source_tool, COALESCE(t.agent_id, ''), t.status, t.repo_name, t.started_ms,
             t.ended_ms, t.retry_count, t.input_tokens, t.output_tokens
      FROM tasks t WHERE t.started_ms >= ? AND t.started_ms < ? AND )sql" +
                                  tasksWhere_.condition);
    // The window bounds take placeholders 1 and 2, and the filter's values follow from the index
    // that bindWindow() returns.
    tasksWhere_.bind(tasks, bindWindow(tasks, window));
    // Prepared once and reset for each task, because it runs once per task of the window.
    sql::Statement models(db_, "SELECT model FROM task_models WHERE task_id = ?");
    while (tasks.executeStep()) {
      TaskFigures task;
      task.exists = true;
      task.sourceTool = tasks.getColumn(1).getString();
      task.agentId = tasks.getColumn(2).getString();
      task.status = tasks.getColumn(3).getString();
      task.repoName = optionalText(tasks.getColumn(4));
      task.startedMs = tasks.getColumn(5).getInt64();
      // A NULL end leaves endedMs unset.
      if (!tasks.getColumn(6).isNull()) {
        task.endedMs = tasks.getColumn(6).getInt64();
      }
      task.retries = tasks.getColumn(7).getInt64();
      task.inputTokens = tasks.getColumn(8).getInt64();
      task.outputTokens = tasks.getColumn(9).getInt64();
      // Each task's models are read only when breakdowns need the per-model table.
      if (breakdowns_) {
        models.reset();
        models.bind(1, tasks.getColumn(0).getString());
        while (models.executeStep()) {
          task.models.insert(models.getColumn(0).getString());
        }
      }
      addTask(task);
    }

    // Events first: a few minutes of them, whatever the filters match.
    const std::string eventSource =
        " FROM events e" + indexedBy(db_, "events_by_time") + joinInOrder(db_) +
        "tasks t ON t.id = e.task_id WHERE e.occurred_ms >= ? AND e.occurred_ms < ?" +
        store::EventMonths::condition(db_) + " AND " + tasksWhere_.condition;
    // One pass over the window's events: with breakdowns, per quarter hour as
    // well, folded into both the groups and the quarter counts.
    sql::Statement events(db_, "SELECT " +
                                   (breakdowns_ ? "e.occurred_ms / " + std::to_string(kQuarterMs)
                                                : std::string("0")) +
                                   ", e.event_type, COALESCE(e.model, ''), e.is_retry_signal, " +
                                   store::kEventSumsSql + eventSource + " GROUP BY 1, 2, 3, 4");
    // Binds in the order of the text: the window bounds, then the month condition's values for the
    // same window, then the filter's values.
    tasksWhere_.bind(events, store::EventMonths::bind(db_, events, bindWindow(events, window),
                                                      window.from, window.to));
    while (events.executeStep()) {
      // Without breakdowns column 0 is always 0, so every row maps to one group per type, model
      // and flag.
      EventGroup& group =
          eventGroup(events.getColumn(1).getString(), events.getColumn(2).getString(),
                     events.getColumn(3).getInt() != 0);
      addSums(group, events, 4);
      if (breakdowns_) {
        // The integer division gave the quarter's index, and multiplying it back gives the
        // quarter's start: with quarter length Q, an event at 2.5·Q has index 2 and key 2·Q.
        QuarterCounts& q = quarters_[events.getColumn(0).getInt64() * kQuarterMs];
        const std::int64_t count = events.getColumn(4).getInt64();
        q.events += count;
        // A retry row adds all of its events to the retry counter, not one per row.
        q.retries += group.retry ? count : 0;
      }
    }
    if (!breakdowns_) {
      return;
    }

    // Completions count when they happen (the partial index holds the ended tasks).
    sql::Statement settled(db_, "SELECT COALESCE(t.ended_ms, t.started_ms), t.status FROM tasks t" +
                                    indexedBy(db_, "tasks_by_settled") + R"sql(
      WHERE t.status <> 'ACTIVE' AND COALESCE(t.ended_ms, t.started_ms) >= ?
        AND COALESCE(t.ended_ms, t.started_ms) < ? AND )sql" +
                                    tasksWhere_.condition);
    tasksWhere_.bind(settled, bindWindow(settled, window));
    while (settled.executeStep()) {
      // COALESCE places a settled task without an end time at its start; any status other than
      // COMPLETED counts as abandoned.
      QuarterCounts& q = quarter(settled.getColumn(0).getInt64());
      ++(settled.getColumn(1).getString() == "COMPLETED" ? q.completed : q.abandoned);
    }
  }

  // The quarter-hour counters of the aggregated part of the range.
  void activity(const RangePieces& pieces) {
    // Without breakdowns, or with no aggregated spans, there is nothing to read.
    if (!breakdowns_ || pieces.aggregated.empty()) {
      return;
    }
    std::string where = "via_model = ? AND scope = ?";
    if (pieces.aggregatedWindow) {
      where += " AND day_ms >= ? AND day_ms < ?";
    }
    sql::Statement days(db_, "SELECT day_ms, quarters FROM activity_days WHERE " + where +
                                 partyConditions());
    int i = 1;
    days.bind(i++, query_.model.value_or(""));
    days.bind(i++, scope());
    if (pieces.aggregatedWindow) {
      // Rows are keyed by the start of their day, so the lower bound is moved back by one day less
      // one ms to take the day that holds the window's start. For example, a window from D + 6 h
      // takes day D's row, because D >= D + 6 h - kDayMs + 1.
      days.bind(i++, pieces.aggregatedWindow->from - RangePieces::kDayMs + 1);
      days.bind(i++, pieces.aggregatedWindow->to);
    }
    bindParties(days, i);
    while (days.executeStep()) {
      const std::int64_t day = days.getColumn(0).getInt64();
      const sql::Column blob = days.getColumn(1);
      // Each day row is one blob holding kCounters counters for each of the kQuartersPerDay
      // quarters.
      const RollupDelta::Quarters counts = RollupDelta::decode(blob.getBlob(), blob.getBytes());
      for (std::size_t n = 0; n < RollupDelta::kQuartersPerDay; ++n) {
        const std::int64_t ms = day + static_cast<std::int64_t>(n) * kQuarterMs;
        // Quarters of an edge day that fall outside the aggregated window are dropped.
        if (pieces.aggregatedWindow &&
            (ms < pieces.aggregatedWindow->from || ms >= pieces.aggregatedWindow->to)) {
          continue;
        }
        const auto* c = &counts[n * RollupDelta::kCounters];
        // All-zero quarters are skipped, so the quarter list holds no empty entries.
        if (std::all_of(c, c + RollupDelta::kCounters, [](std::int64_t v) { return v == 0; })) {
          continue;
        }
        QuarterCounts& q = quarters_[ms];
        q.events += c[RollupDelta::Events];
        q.retries += c[RollupDelta::Retries];
        q.started += c[RollupDelta::Started];
        q.completed += c[RollupDelta::Completed];
        q.abandoned += c[RollupDelta::Abandoned];
      }
    }
  }

  // Adds up to kTopRetryTaskCount tasks with at least one retry, ordered by most retries first and
  // newest first on ties, and picks which index to walk from an estimate of the rows each path
  // reads.
  void mostRetried(std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
    if (!breakdowns_) {
      return;
    }
    store::TaskFilter filter;
    filter.fromMs = from;
    filter.toMs = to;
    filter.sourceTool = query_.sourceTool;
    filter.agentId = query_.agentId;
    filter.model = query_.model;
    const store::TaskFilter::Sql where = filter.toSql("t");
    // The retried tasks of the period come from the groups read so far, raw windows included; when
    // there are none, no query is run.
    std::int64_t retriedInRange = 0;
    for (const auto& [key, group] : sums_.tasks) {
      retriedInRange += group.retriedTasks;
    }
    if (retriedInRange == 0) {
      return;
    }
    // Either read every task of the range (by start), or walk the most
    // retried tasks of all time until the fifth that matches: about
    // (all retried tasks / those of the range) rows for each one found.
    bool byStart = false;
    if (from && to) {
      // Every task of the range: the period's own count when nothing is
      // filtered out, else counted in the index.
      std::int64_t inRange = 0;
      if (query_.sourceTool || query_.agentId || query_.model) {
        inRange = count("SELECT COUNT(*) FROM tasks" + indexedBy(db_, "tasks_by_start") +
                            "WHERE started_ms >= ? AND started_ms <= ?",
                        *from, *to);
      } else {
        for (const auto& [key, group] : sums_.tasks) {
          inRange += group.tasks;
        }
      }
      // All retried tasks, from the block rows (a few dozen).
      const std::int64_t allRetried =
          count("SELECT COALESCE(SUM(retried_tasks), 0) FROM task_rollup WHERE via_model = '' AND "
                "scope = ? AND span_ms = ?",
                static_cast<std::int64_t>(RollupDelta::AllToolsAndAgents), RollupDelta::kBlockMs);
      // For example, with 20,000 tasks in the range, 4,000 retried tasks in all and 100 in the
      // range, the walk costs about 4,000 × 5 / 100 = 200 rows. Since 20,000 is below neither
      // 5,000 nor 200, the retries index is walked.
      byStart = inRange < kWalkByStartBelow ||
                inRange < allRetried *
                              static_cast<std::int64_t>(DashboardTables::kTopRetryTaskCount) /
                              retriedInRange;
    }
    // Without both bounds byStart stays false, so the retries index is used.
    const char* index = byStart ? "tasks_by_start" : "tasks_by_retries";
    sql::Statement top(db_, std::string(R"sql(
      SELECT t.id, t.source_tool, t.status, t.title, t.started_ms, t.retry_count
      FROM tasks t)sql") + indexedBy(db_, index) +
                                "WHERE t.retry_count > 0 AND " + where.condition +
                                " ORDER BY t.retry_count DESC, t.started_ms DESC LIMIT ?");
    // where.bind returns the next free index, so the limit takes the placeholder after the
    // filter's values.
    top.bind(where.bind(top), static_cast<std::int64_t>(DashboardTables::kTopRetryTaskCount));
    while (top.executeStep()) {
      TaskFact fact;
      fact.id = top.getColumn(0).getString();
      fact.sourceTool = top.getColumn(1).getString();
      fact.status = top.getColumn(2).getString();
      fact.title = optionalText(top.getColumn(3));
      fact.startedMs = top.getColumn(4).getInt64();
      fact.retryCount = top.getColumn(5).getInt64();
      sums_.data.mostRetried.push_back(std::move(fact));
    }
  }

  // Adds sums read earlier (the aggregated part, from the cache); kept until
  // the period is finished.
  void merge(std::shared_ptr<const AggregateSums> shared) {
    // The groups are added key by key, so entries that exist on both sides are summed.
    const AggregateSums& part = *shared;
    for (const auto& [key, g] : part.tasks) {
      taskGroup(g.status, g.durationBucket) += g;
    }
    for (const auto& [key, g] : part.events) {
      // try_emplace sets the key fields only for a new group; the counts are then added either
      // way.
      sums_.events.try_emplace(key, EventGroup{g.eventType, g.model, g.retry}).first->second += g;
    }
    for (const auto& [tool, f] : part.data.tools) {
      sums_.data.tools[tool] += f;
    }
    for (const auto& [agent, f] : part.data.agents) {
      sums_.data.agents[agent] += f;
    }
    for (const auto& [repo, r] : part.data.repos) {
      sums_.data.repos[repo] += r;
    }
    for (const auto& [model, m] : part.data.models) {
      sums_.data.models[model] += m;
    }
    // A year of quarter hours is not copied into a map: finish() merges them
    // in order with the few read at the ends of the range.
    merged_.push_back(std::move(shared));
  }

  // What was read so far, as the aggregated part of a period.
  AggregateSums takeSums() {
    // The quarters are flattened here, because merge() later reads a cached part's quarters from
    // data.quarters.
    sums_.data.quarters = orderedQuarters();
    return std::move(sums_);
  }

  PeriodData finish() {
    // The agent ids are collected before the data is moved out.
    std::set<std::string> agents;
    for (const auto& [id, figures] : sums_.data.agents) {
      agents.insert(id);
    }
    // Map order leaves the groups sorted by their keys.
    for (auto& [key, group] : sums_.tasks) {
      sums_.data.tasks.push_back(std::move(group));
    }
    for (auto& [key, group] : sums_.events) {
      sums_.data.events.push_back(std::move(group));
    }
    sums_.data.quarters = orderedQuarters();
    // Names are looked up only with breakdowns; every agent of the period gets an entry.
    if (breakdowns_ && !agents.empty()) {
      sql::Statement names(db_, "SELECT id, name FROM agents");
      while (names.executeStep()) {
        // Rows of agents outside the period are skipped.
        if (agents.count(names.getColumn(0).getString()) != 0) {
          sums_.data.agentNames[names.getColumn(0).getString()] = names.getColumn(1).getString();
        }
      }
      for (const std::string& id : agents) {
        sums_.data.agentNames.emplace(id, id); // an agent without a record goes by its id
      }
    }
    return std::move(sums_.data);
  }

  // Runs a query that returns one value, binding up to two values at placeholders 1 and 2, and
  // returns column 0 of the first row.
  std::int64_t count(const std::string& sql, std::optional<std::int64_t> a = std::nullopt,
                     std::optional<std::int64_t> b = std::nullopt) {
    sql::Statement st(db_, sql);
    if (a) {
      st.bind(1, *a);
    }
    if (b) {
      st.bind(2, *b);
    }
    st.executeStep();
    return st.getColumn(0).getInt64();
  }

  // Hour rows exist for questions without a model filter only.
  [[nodiscard]] bool hours() const { return !query_.model; }

private:
  // Any tool or agent filter uses the per-tool-and-agent rows, which partyConditions() then
  // narrows; otherwise the rows for all tools and agents are used.
  [[nodiscard]] int scope() const {
    return query_.sourceTool || query_.agentId ? RollupDelta::PerToolAndAgent
                                               : RollupDelta::AllToolsAndAgents;
  }

  // The quarter hours read here and those merged in, in order, summed.
  std::vector<std::pair<std::int64_t, QuarterCounts>> orderedQuarters() {
    // A two-way merge with each cached part keeps the keys sorted and sums equal keys:
    // [(0,a),(2,b)] with [(2,c),(3,d)] gives [(0,a),(2,b+c),(3,d)].
    std::vector<std::pair<std::int64_t, QuarterCounts>> all(quarters_.begin(), quarters_.end());
    for (const auto& shared : merged_) {
      const auto& part = shared->data.quarters;
      std::vector<std::pair<std::int64_t, QuarterCounts>> next;
      next.reserve(all.size() + part.size());
      auto a = all.begin();
      auto b = part.begin();
      while (a != all.end() || b != part.end()) {
        if (b == part.end() || (a != all.end() && a->first < b->first)) {
          next.push_back(*a++);
        } else if (a == all.end() || b->first < a->first) {
          next.push_back(*b++);
        } else {
          QuarterCounts sum = a->second;
          sum += b->second;
          next.emplace_back(a->first, sum);
          ++a;
          ++b;
        }
      }
      all = std::move(next);
    }
    return all;
  }

  // The tool and agent filters on the aggregates' rows, and their values.
  [[nodiscard]] std::string partyConditions() const {
    return std::string(query_.sourceTool ? " AND source_tool = ?" : "") +
           (query_.agentId ? " AND agent_id = ?" : "");
  }
  // Binds the tool value, then the agent value, in the order partyConditions() writes their
  // conditions.
  void bindParties(sql::Statement& st, int index) const {
    if (query_.sourceTool) {
      st.bind(index++, *query_.sourceTool);
    }
    if (query_.agentId) {
      st.bind(index, *query_.agentId);
    }
  }

  // Binds the window as a half-open range [from, to) and returns the next free index.
  int bindWindow(sql::Statement& st, const RangePieces::Window& window, int first = 1) {
    st.bind(first, window.from);
    st.bind(first + 1, window.to);
    return first + 2;
  }

  EventGroup& eventGroup(const std::string& type, const std::string& model, bool retry) {
    EventGroup& g = sums_.events[{type, model, retry}];
    // An empty eventType marks a newly created group, whose key fields are then filled once; an
    // empty model is left unset.
    if (g.eventType.empty()) {
      g.eventType = type;
      if (!model.empty()) {
        g.model = model;
      }
      g.retry = retry;
    }
    return g;
  }

  QuarterCounts& quarter(std::int64_t ms) {
    const std::int64_t q = ms / kQuarterMs;
    // Rounds down to a quarter start even for negative times, where C++ division truncates toward
    // zero: ms = -1 gives q = 0 with remainder -1, so the key is -kQuarterMs.
    return quarters_[(ms % kQuarterMs < 0 ? q - 1 : q) * kQuarterMs];
  }

  static TaskFigures::Sums taskSums(sql::Statement& row, int first) {
    TaskFigures::Sums sums;
    sums.tasks = row.getColumn(first).getInt64();
    sums.retriedTasks = row.getColumn(first + 1).getInt64();
    sums.retries = row.getColumn(first + 2).getInt64();
    sums.inputTokens = row.getColumn(first + 3).getInt64();
    sums.outputTokens = row.getColumn(first + 4).getInt64();
    sums.ended = row.getColumn(first + 5).getInt64();
    sums.durationMs = row.getColumn(first + 6).getInt64();
    return sums;
  }

  TaskGroup& taskGroup(const std::string& status, int bucket) {
    // Status and bucket are written every time, because a new map entry starts with an empty
    // status and bucket -1.
    TaskGroup& g = sums_.tasks[{status, bucket}];
    g.status = status;
    g.durationBucket = bucket;
    return g;
  }

  void addToGroup(const std::string& status, int bucket, const TaskFigures::Sums& sums) {
    // The added TaskGroup leaves status and bucket blank, because operator+= adds only the sums.
    taskGroup(status, bucket) += TaskGroup{{},
                                           -1,
                                           sums.tasks,
                                           sums.retriedTasks,
                                           sums.retries,
                                           sums.inputTokens,
                                           sums.outputTokens,
                                           sums.durationMs};
  }

  static void addToParty(std::map<std::string, PartyFigures>& parties, const std::string& key,
                         const TaskFigures::Sums& sums) {
    if (key.empty()) {
      return; // tasks without an agent
    }
    parties[key] += PartyFigures{sums.tasks,        sums.retries, sums.inputTokens,
                                 sums.outputTokens, sums.ended,   sums.durationMs};
  }

  // What the rollups hold for a task, added for one read from the tasks table.
  void addTask(const TaskFigures& task) {
    const TaskFigures::Sums sums = task.sums();
    addToGroup(task.status, task.durationBucket(), sums);
    addToParty(sums_.data.tools, task.sourceTool, sums);
    addToParty(sums_.data.agents, task.agentId, sums);
    if (!breakdowns_) {
      return;
    }
    // A task without a repository is left out of the repository table.
    if (task.repoName) {
      sums_.data.repos[*task.repoName] += RepoGroup{sums.tasks, sums.completed, sums.retries};
    }
    // A task that used several models counts once for each of them.
    for (const std::string& model : task.models) {
      sums_.data.models[model] += ModelUse{sums.tasks, sums.retriedTasks, sums.retries};
    }
    // A task counts as started in the quarter that holds its start time.
    ++quarter(task.startedMs).started;
  }

  sql::Connection& db_;
  const DashboardQuery& query_;
  bool breakdowns_;
  store::TaskFilter::Sql tasksWhere_;
  AggregateSums sums_;
  std::map<std::int64_t, QuarterCounts> quarters_; // read by this reader
  std::vector<std::shared_ptr<const AggregateSums>> merged_;
};

// The aggregated part comes either from a cache hit or from a fresh Reader, never both; the raw
// windows are always read by the main reader.
PeriodData PeriodLoader::load(const DashboardQuery& query, std::optional<std::int64_t> from,
                              std::optional<std::int64_t> to, bool breakdowns) {
  Reader reader(db_, query, breakdowns);
  // Aggregates split the range into rollup spans and raw windows, using hour rows only when
  // hours() allows; any other source reads every event raw.
  const RangePieces pieces = source_ == Source::Aggregates
                                 ? RangePieces::of(from, to, reader.hours())
                                 : RangePieces::everyEvent(from, to);
  if (!pieces.aggregated.empty()) {
    // The same whole hours, days and blocks are asked for again and again
    // (every refresh of every window); until the store changes, their sums
    // are read once.
    std::string key = query.sourceTool.value_or("") + '\n' + query.agentId.value_or("") + '\n' +
                      query.model.value_or("") + '\n' + (query.sourceTool ? "t" : "") +
                      (query.agentId ? "a" : "") + (query.model ? "m" : "") +
                      (breakdowns ? "b" : "");
    // The key names the filter values and which filters are set, so an empty filter value differs
    // from no filter, followed by every span with its bucket bounds.
    for (const RangePieces::Span& span : pieces.aggregated) {
      key += '\n' + std::to_string(span.spanMs);
      if (span.buckets) {
        key += ':' + std::to_string(span.buckets->from) + '-' + std::to_string(span.buckets->to);
      }
    }
    // A hit must match the current store generation and be younger than kMaxAge.
    std::shared_ptr<const AggregateSums> part = cache_ ? cache_->find(key, generation_) : nullptr;
    if (!part) {
      // A separate Reader, so the cached sums hold only the aggregated part and never the raw
      // windows.
      Reader aggregates(db_, query, breakdowns);
      for (const RangePieces::Span& span : pieces.aggregated) {
        aggregates.aggregated(span);
      }
      aggregates.activity(pieces);
      part = std::make_shared<const AggregateSums>(aggregates.takeSums());
      if (cache_) {
        cache_->put(key, generation_, part);
      }
    }
    reader.merge(std::move(part));
  }
  for (const RangePieces::Window& window : pieces.raw) {
    reader.raw(window);
  }
  // This runs after the raw windows, so the count of retried tasks in the range includes them.
  reader.mostRetried(from, to);
  return reader.finish();
}

std::shared_ptr<const PeriodLoader::AggregateSums>
PeriodLoader::Cache::find(const std::string& key, std::uint64_t generation) const {
  // The mutex guards the entries, so find() and put() can be called from several threads.
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // An entry from another generation, or one read longer than kMaxAge ago, counts as missing.
  if (it == entries_.end() || it->second.generation != generation ||
      Clock::now() - it->second.readAt > kMaxAge) {
    return nullptr;
  }
  return it->second.sums;
}

void PeriodLoader::Cache::put(const std::string& key, std::uint64_t generation,
                              std::shared_ptr<const AggregateSums> sums) {
  const std::lock_guard lock(mutex_);
  // Once full, the whole map is dropped before the new entry is stored.
  if (entries_.size() >= kMaxEntries) {
    entries_.clear(); // ranges slide by the hour: start afresh rather than keep the old ones
  }
  entries_[key] = Entry{generation, Clock::now(), std::move(sums)};
}

std::shared_ptr<const std::vector<AgentStanding>>
PeriodLoader::Cache::standings(std::uint64_t generation) const {
  const std::lock_guard lock(mutex_);
  // The standings are held to the same generation and age rules as the sums.
  if (!standings_ || standingsGeneration_ != generation ||
      Clock::now() - standingsReadAt_ > kMaxAge) {
    return nullptr;
  }
  return standings_;
}

void PeriodLoader::Cache::putStandings(
    std::uint64_t generation, std::shared_ptr<const std::vector<AgentStanding>> standings) {
  const std::lock_guard lock(mutex_);
  standingsGeneration_ = generation;
  standingsReadAt_ = Clock::now();
  standings_ = std::move(standings);
}

// Uses the unfiltered period when one is given; otherwise it loads one with no filters and no
// breakdowns, so the choices do not depend on the current filters.
AvailableValues PeriodLoader::available(std::optional<std::int64_t> from,
                                        std::optional<std::int64_t> to,
                                        const PeriodData* unfiltered) {
  PeriodData loaded;
  if (unfiltered == nullptr) {
    DashboardQuery everything;
    loaded = load(everything, from, to, false);
    unfiltered = &loaded;
  }
  // Sets remove duplicates and sort the values.
  std::set<std::string> tools;
  for (const auto& [tool, figures] : unfiltered->tools) {
    tools.insert(tool);
  }
  std::set<std::string> agentIds;
  for (const auto& [id, figures] : unfiltered->agents) {
    agentIds.insert(id);
  }
  std::set<std::string> models;
  for (const EventGroup& group : unfiltered->events) {
    if (group.model) {
      models.insert(*group.model);
    }
  }
  AvailableValues values;
  values.tools.assign(tools.begin(), tools.end());
  values.models.assign(models.begin(), models.end());
  std::map<std::string, std::string> names;
  // Every agent record is read here, with no filter on the period.
  sql::Statement agents(db_, "SELECT id, name FROM agents");
  while (agents.executeStep()) {
    names[agents.getColumn(0).getString()] = agents.getColumn(1).getString();
  }
  for (const std::string& id : agentIds) {
    const auto it = names.find(id);
    // An agent without a record is listed by its id.
    values.agents.emplace_back(id, it == names.end() ? id : it->second);
  }
  // Sorted by name, with ties broken by id.
  std::sort(values.agents.begin(), values.agents.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second, a.first) < std::tie(b.second, b.first);
  });
  return values;
}

// A cached list is returned as a copy; a freshly read one is stored for the current generation.
std::vector<AgentStanding> PeriodLoader::agentStandings() {
  if (cache_) {
    if (const auto kept = cache_->standings(generation_)) {
      return *kept;
    }
  }
  std::vector<AgentStanding> standings = readStandings();
  if (cache_) {
    cache_->putStandings(generation_,
                         std::make_shared<const std::vector<AgentStanding>>(standings));
  }
  return standings;
}

std::vector<AgentStanding> PeriodLoader::readStandings() {
  // For each agent id: the task count from the block rows, then the number of active tasks.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> counts; // sessions, active
  sql::Statement sessions(db_, R"sql(
    SELECT agent_id, SUM(tasks) FROM task_rollup
    WHERE via_model = '' AND scope = ? AND span_ms = ? GROUP BY 1)sql");
  // The block rows of the per-agent scope give each agent's task count, which is reported as its
  // sessions.
  sessions.bind(1, static_cast<int>(RollupDelta::PerAgent));
  sessions.bind(2, RangePieces::kBlockMs);
  while (sessions.executeStep()) {
    counts[sessions.getColumn(0).getString()].first = sessions.getColumn(1).getInt64();
  }
  // Tasks without an agent are excluded, so every counted id is a real agent id.
  sql::Statement active(db_, "SELECT agent_id, COUNT(*) FROM tasks" +
                                 indexedBy(db_, "tasks_active") +
                                 "WHERE status = 'ACTIVE' AND agent_id IS NOT NULL GROUP BY 1");
  while (active.executeStep()) {
    counts[active.getColumn(0).getString()].second = active.getColumn(1).getInt64();
  }
  std::vector<AgentStanding> standings;
  // Every agent record appears, ordered by name and then id; agents with no counts keep zeros, and
  // counted ids without a record are dropped.
  sql::Statement rows(db_, "SELECT id, name, last_heartbeat_ms FROM agents ORDER BY name, id");
  while (rows.executeStep()) {
    AgentStanding standing;
    standing.id = rows.getColumn(0).getString();
    standing.name = rows.getColumn(1).getString();
    if (!rows.getColumn(2).isNull()) {
      standing.lastHeartbeatMs = rows.getColumn(2).getInt64();
    }
    const auto it = counts.find(standing.id);
    if (it != counts.end()) {
      standing.totalSessions = it->second.first;
      standing.activeTasks = it->second.second;
    }
    standings.push_back(std::move(standing));
  }
  return standings;
}

} // namespace manager::dashboard
