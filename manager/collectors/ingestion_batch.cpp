#include "manager/collectors/ingestion_batch.h"

#include "manager/collectors/in_flight.h"
#include "manager/sql/array_literal.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/cost_function.h"
#include "manager/store/event_replace.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/store/statement_cache.h"
#include "manager/store/value_limits.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace manager::collectors {

namespace {

std::int64_t tokenCount(const nlohmann::ordered_json& payload, const char* key) {
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_number_integer()) {
    return 0;
  }
  return store::ValueLimits::tokens(it->get<std::int64_t>());
}

// The model column of an event: its payload's "model", when a non-empty text.
std::optional<std::string> modelOf(const nlohmann::ordered_json& payload) {
  const auto model = payload.find("model");
  if (model != payload.end() && model->is_string() && !model->get<std::string>().empty()) {
    return model->get<std::string>();
  }
  return std::nullopt;
}

constexpr const char* kSeenLine =
    "INSERT OR IGNORE INTO collected_lines (scope_hash, key_hash) VALUES (?, ?)";
constexpr const char* kLineKnown =
    "SELECT 1 FROM collected_lines WHERE scope_hash = ? AND key_hash = ?";
// A line uuid's key hash is negative (LineKey).
constexpr const char* kScopeHasUuids =
    "SELECT 1 FROM collected_lines WHERE scope_hash = ? AND key_hash < 0 LIMIT 1";
constexpr const char* kClaimResponse =
    "INSERT OR IGNORE INTO counted_responses (tool_hash, response_hash, owner_hash) "
    "VALUES (?, ?, ?)";
constexpr const char* kScopeHasKeys = "SELECT 1 FROM collected_lines WHERE scope_hash = ? LIMIT 1";
constexpr const char* kToolHasResponses =
    "SELECT 1 FROM counted_responses WHERE tool_hash = ? LIMIT 1";
constexpr const char* kResponseOwner =
    "SELECT owner_hash FROM counted_responses WHERE tool_hash = ? AND response_hash = ?";
constexpr const char* kLoadTask = R"sql(
    SELECT parser_state, last_activity_ms, explicit_end, open_failure, turn_open
    FROM collector_tasks WHERE task_id = ?)sql";
constexpr const char* kUpsertTask = R"sql(
    INSERT INTO tasks (id, source_tool, agent_id, status, title, started_ms, ended_ms,
                       repo_name, git_branch, project_root)
    VALUES (?, ?, ?, 'ACTIVE', ?, ?, NULL, ?, ?, ?)
    ON CONFLICT(id) DO UPDATE SET
      agent_id = COALESCE(tasks.agent_id, excluded.agent_id),
      title = COALESCE(excluded.title, tasks.title),
      started_ms = CASE WHEN excluded.started_ms < tasks.started_ms THEN excluded.started_ms
                        ELSE tasks.started_ms END,
      repo_name = COALESCE(excluded.repo_name, tasks.repo_name),
      git_branch = COALESCE(excluded.git_branch, tasks.git_branch),
      project_root = COALESCE(excluded.project_root, tasks.project_root))sql";
constexpr const char* kSaveProgress = R"sql(
    INSERT INTO collector_tasks (task_id, parser_state, last_activity_ms, explicit_end,
                                 open_failure, turn_open)
    VALUES (?, ?, ?, ?, ?, ?)
    ON CONFLICT(task_id) DO UPDATE SET
      parser_state = excluded.parser_state, last_activity_ms = excluded.last_activity_ms,
      explicit_end = excluded.explicit_end, open_failure = excluded.open_failure,
      turn_open = excluded.turn_open)sql";

// Each request is priced as it is written (?7 model, ?5 time, then its
// tokens and ?15, the agent's own figure).
constexpr const char* kInsertEvent = R"sql(
  INSERT INTO events (task_id, source_key, event_type, summary, occurred_ms, is_retry_signal,
                      model, input_tokens, output_tokens, cache_write_tokens, cache_read_tokens,
                      payload, cache_write_1h_tokens, cost_usd, revision, agent_cost_usd,
                      cost_by_agent)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13,
          quillmark_cost(?7, ?5, ?8, ?9, ?10, ?13, ?11, ?15), ?14, ?15,
          quillmark_cost_by_agent(?7, ?5, ?8, ?9, ?10, ?13, ?11, ?15))
  ON CONFLICT(task_id, source_key) )sql";

// The later line of a streamed response may carry larger counts; the
// payload's counts follow the columns so the timeline agrees with the totals,
// and the cost is that of the merged counts.
constexpr const char* kMaxTokens = R"sql(DO UPDATE SET
    model = COALESCE(excluded.model, events.model),
    input_tokens = MAX(events.input_tokens, excluded.input_tokens),
    output_tokens = MAX(events.output_tokens, excluded.output_tokens),
    cache_write_tokens = MAX(events.cache_write_tokens, excluded.cache_write_tokens),
    cache_write_1h_tokens = MAX(events.cache_write_1h_tokens, excluded.cache_write_1h_tokens),
    cache_read_tokens = MAX(events.cache_read_tokens, excluded.cache_read_tokens),
    agent_cost_usd = COALESCE(excluded.agent_cost_usd, events.agent_cost_usd),
    cost_usd = quillmark_cost(COALESCE(excluded.model, events.model), events.occurred_ms,
      MAX(events.input_tokens, excluded.input_tokens),
      MAX(events.output_tokens, excluded.output_tokens),
      MAX(events.cache_write_tokens, excluded.cache_write_tokens),
      MAX(events.cache_write_1h_tokens, excluded.cache_write_1h_tokens),
      MAX(events.cache_read_tokens, excluded.cache_read_tokens),
      COALESCE(excluded.agent_cost_usd, events.agent_cost_usd)),
    cost_by_agent = quillmark_cost_by_agent(COALESCE(excluded.model, events.model),
      events.occurred_ms, MAX(events.input_tokens, excluded.input_tokens),
      MAX(events.output_tokens, excluded.output_tokens),
      MAX(events.cache_write_tokens, excluded.cache_write_tokens),
      MAX(events.cache_write_1h_tokens, excluded.cache_write_1h_tokens),
      MAX(events.cache_read_tokens, excluded.cache_read_tokens),
      COALESCE(excluded.agent_cost_usd, events.agent_cost_usd)),
    payload = json_set(events.payload,
      '$.inputTokens', MAX(events.input_tokens, excluded.input_tokens),
      '$.outputTokens', MAX(events.output_tokens, excluded.output_tokens),
      '$.cacheWriteTokens', MAX(events.cache_write_tokens, excluded.cache_write_tokens),
      '$.cacheWrite1hTokens', MAX(events.cache_write_1h_tokens, excluded.cache_write_1h_tokens),
      '$.cacheReadTokens', MAX(events.cache_read_tokens, excluded.cache_read_tokens)),
    revision = excluded.revision)sql";

constexpr const char* kReplace = store::kReplaceStoredEvent;

// The three ways of writing an event; static, so the statement cache keys them.
const std::string kKeepFirst = std::string(kInsertEvent) + "DO NOTHING";
const std::string kReplaceEvent = std::string(kInsertEvent) + kReplace;
const std::string kMaxTokensEvent = std::string(kInsertEvent) + kMaxTokens;

// PostgreSQL's forms of the writes above, for a run of a batch's events at
// once (a statement per row is a round trip per row): the columns come as
// arrays, an element per event. Requests are priced in C++, and an event goes
// to its task's month (see PostgresSchema). A merged response's cost and
// payload counts are brought up to date after the merge (mergedResponse),
// from the rows the upsert answers. Their ids are taken beforehand
// (kPgEventIds), in the order of the log's lines as SQLite's are: events at
// the same instant are shown in that order.
constexpr const char* kPgEventIds =
    "SELECT nextval(pg_get_serial_sequence('events', 'id')) FROM generate_series(1, ?) ORDER BY 1";
constexpr const char* kPgInsertEvents = R"sql(
  INSERT INTO events (task_id, source_key, event_type, summary, occurred_ms, is_retry_signal,
                      model, input_tokens, output_tokens, cache_write_tokens, cache_read_tokens,
                      payload, cache_write_1h_tokens, cost_usd, id, revision, agent_cost_usd,
                      cost_by_agent, task_month)
  SELECT e.task_id, e.source_key, e.event_type, e.summary, e.occurred_ms, e.is_retry_signal,
         e.model, e.input_tokens, e.output_tokens, e.cache_write_tokens, e.cache_read_tokens,
         e.payload, e.cache_write_1h_tokens, e.cost_usd, e.id, e.revision, e.agent_cost_usd,
         e.cost_by_agent, tasks.partition_month
  FROM unnest(CAST(? AS TEXT[]), CAST(? AS TEXT[]), CAST(? AS TEXT[]), CAST(? AS TEXT[]),
              CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS TEXT[]), CAST(? AS BIGINT[]),
              CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS TEXT[]),
              CAST(? AS BIGINT[]), CAST(? AS DOUBLE PRECISION[]), CAST(? AS BIGINT[]),
              CAST(? AS BIGINT[]), CAST(? AS DOUBLE PRECISION[]), CAST(? AS BIGINT[]))
    AS e(task_id, source_key, event_type, summary, occurred_ms, is_retry_signal, model,
         input_tokens, output_tokens, cache_write_tokens, cache_read_tokens, payload,
         cache_write_1h_tokens, cost_usd, id, revision, agent_cost_usd, cost_by_agent)
  LEFT JOIN tasks ON tasks.id = e.task_id
  ON CONFLICT(task_id, source_key, task_month) )sql";
constexpr const char* kPgMaxTokens = R"sql(DO UPDATE SET
    model = COALESCE(excluded.model, events.model),
    input_tokens = GREATEST(events.input_tokens, excluded.input_tokens),
    output_tokens = GREATEST(events.output_tokens, excluded.output_tokens),
    cache_write_tokens = GREATEST(events.cache_write_tokens, excluded.cache_write_tokens),
    cache_write_1h_tokens = GREATEST(events.cache_write_1h_tokens, excluded.cache_write_1h_tokens),
    cache_read_tokens = GREATEST(events.cache_read_tokens, excluded.cache_read_tokens),
    agent_cost_usd = COALESCE(excluded.agent_cost_usd, events.agent_cost_usd),
    revision = excluded.revision
  RETURNING id, task_month, model, occurred_ms, input_tokens, output_tokens,
    cache_write_tokens, cache_write_1h_tokens, cache_read_tokens, payload, task_id, source_key,
    agent_cost_usd)sql";
// The batch's line keys and claims in one statement each, as arrays.
constexpr const char* kPgSeenLines =
    "INSERT INTO collected_lines (scope_hash, key_hash) "
    "SELECT * FROM unnest(CAST(? AS BIGINT[]), CAST(? AS BIGINT[])) ON CONFLICT DO NOTHING";
constexpr const char* kPgClaimResponses =
    "INSERT INTO counted_responses (tool_hash, response_hash, owner_hash) "
    "SELECT CAST(? AS BIGINT), r, o FROM unnest(CAST(? AS BIGINT[]), CAST(? AS BIGINT[])) "
    "AS c(r, o) ON CONFLICT DO NOTHING";

constexpr const char* kPgMergedResponse = "UPDATE events SET cost_usd = ?, payload = ?, "
                                          "cost_by_agent = ? WHERE id = ? AND task_month = ?";
const std::string kPgKeepFirstEvents = std::string(kPgInsertEvents) + "DO NOTHING";
const std::string kPgReplaceEvents = std::string(kPgInsertEvents) + kReplace;
const std::string kPgMaxTokensEvents = std::string(kPgInsertEvents) + kPgMaxTokens;

// After an upsert on PostgreSQL that may have merged (a row kPgMaxTokens
// answers): when the row is not the one bound, the cost of the merged counts
// and the payload's counts set to them, as SQLite's statement does in place.
// Answers 1 for the row written.
int mergedResponse(StatementCache& writer, sql::Statement& upserted,
                   const std::optional<std::string>& boundModel,
                   const std::array<std::int64_t, 5>& boundTokens, const std::string& boundPayload,
                   const std::optional<double>& boundAgentCost) {
  const auto count = [&](int column) { return upserted.getColumn(column).getInt64(); };
  const std::string model = upserted.getColumn(2).getString();
  // Stored order: input, output, cache writes, of them 1 h, cache reads.
  const std::array<std::int64_t, 5> stored{count(4), count(5), count(6), count(7), count(8)};
  const std::array<std::int64_t, 5> bound{boundTokens[0], boundTokens[1], boundTokens[2],
                                          boundTokens[4], boundTokens[3]};
  const std::optional<double> agentCost =
      upserted.isColumnNull(12) ? std::nullopt
                                : std::optional<double>(upserted.getColumn(12).getDouble());
  if (stored == bound && model == boundModel.value_or(std::string()) &&
      upserted.getColumn(9).getString() == boundPayload && agentCost == boundAgentCost) {
    return 1; // as bound, and priced when bound
  }
  const store::CostFunction::Cost cost =
      store::CostFunction::costOf(*writer.pricer(), model, count(3), stored[0], stored[1],
                                  stored[2], stored[3], stored[4], agentCost);
  nlohmann::ordered_json payload =
      nlohmann::ordered_json::parse(upserted.getColumn(9).getString(), nullptr, false);
  if (payload.is_object()) {
    payload["inputTokens"] = stored[0];
    payload["outputTokens"] = stored[1];
    payload["cacheWriteTokens"] = stored[2];
    payload["cacheWrite1hTokens"] = stored[3];
    payload["cacheReadTokens"] = stored[4];
  }
  sql::Statement& update = writer.get(kPgMergedResponse);
  update.bind(1, cost.usd);
  update.bind(2,
              payload.is_object()
                  ? payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  : upserted.getColumn(9).getString());
  update.bind(3, std::int64_t{cost.byAgent ? 1 : 0});
  update.bind(4, count(0));
  update.bind(5, count(1));
  update.exec();
  return 1;
}

// Binds text without copying it; `text` outlives the statement's next step.
void bindView(sql::Statement& st, int index, const std::string& text) {
  st.bindNoCopy(index, text);
}

// Whether a query finds a row; the reset leaves no read open.
bool findsRow(sql::Statement& st) {
  const bool found = st.executeStep();
  st.reset();
  return found;
}

// A response's fingerprint for the pass: its tool's and its key's stored hashes.
std::uint64_t fingerprintOf(std::int64_t toolHash, std::int64_t responseHash) {
  return static_cast<std::uint64_t>(toolHash) * 0x9E3779B97F4A7C15ULL ^
         static_cast<std::uint64_t>(responseHash);
}

std::string joined(const std::string& a, const std::string& b) {
  std::string key;
  key.reserve(a.size() + 1 + b.size());
  key.append(a).append(1, '\n').append(b);
  return key;
}

} // namespace

IngestionBatch::IngestionBatch(StatementCache& reader, InFlight& inFlight, std::string sourceTool,
                               std::optional<std::string> agentId)
    : reader_(reader), inFlight_(inFlight), sourceTool_(std::move(sourceTool)),
      toolHash_(ResponseKey::toolHash(sourceTool_)), agentId_(std::move(agentId)) {}

IngestionBatch::~IngestionBatch() = default;

IngestionBatch::TaskEntry& IngestionBatch::entry(const std::string& taskId) {
  auto it = tasks_.find(taskId);
  if (it != tasks_.end()) {
    return it->second;
  }
  TaskEntry fresh;
  if (const InFlight::Task* cached = inFlight_.task(taskId)) {
    fresh.progress = cached->progress;
    fresh.known = true;
    return tasks_.emplace(taskId, std::move(fresh)).first->second;
  }
  sql::Statement& load = reader_.get(kLoadTask);
  load.bind(1, taskId);
  if (load.executeStep()) {
    fresh.known = true;
    fresh.progress.state = nlohmann::json::parse(load.getColumn(0).getString(), nullptr, false);
    if (!fresh.progress.state.is_object()) {
      fresh.progress.state = nlohmann::json::object();
    }
    fresh.progress.lastActivityMs = load.getColumn(1).getInt64();
    fresh.progress.explicitEnd = load.getColumn(2).getInt() != 0;
    fresh.progress.openFailure = load.getColumn(3).getInt() != 0;
    fresh.progress.turnOpen = load.getColumn(4).getInt() != 0;
  }
  load.reset();
  return tasks_.emplace(taskId, std::move(fresh)).first->second;
}

TaskProgress& IngestionBatch::task(const std::string& taskId) {
  return entry(taskId).progress;
}

TaskFacts& IngestionBatch::facts(const std::string& taskId) {
  return entry(taskId).facts;
}

void IngestionBatch::touch(const std::string& taskId, std::int64_t ms) {
  TaskEntry& e = entry(taskId);
  e.progress.lastActivityMs = std::max(e.progress.lastActivityMs, ms);
  e.facts.firstMs = std::min(e.facts.firstMs, ms);
}

bool IngestionBatch::freshScope(std::int64_t scopeHash) {
  // Looked up for every line: by the scope's hash, not its long text.
  auto it = inFlight_.pass.freshScopes.find(scopeHash);
  if (it == inFlight_.pass.freshScopes.end()) {
    sql::Statement& any = reader_.get(kScopeHasKeys);
    any.bind(1, scopeHash);
    it = inFlight_.pass.freshScopes.emplace(scopeHash, !findsRow(any)).first;
  }
  return it->second && !inFlight_.pass.full;
}

bool IngestionBatch::freshTool() {
  auto it = inFlight_.pass.freshTools.find(sourceTool_);
  if (it == inFlight_.pass.freshTools.end()) {
    sql::Statement& any = reader_.get(kToolHasResponses);
    any.bind(1, toolHash_);
    it = inFlight_.pass.freshTools.emplace(sourceTool_, !findsRow(any)).first;
  }
  return it->second && !inFlight_.pass.full;
}

bool IngestionBatch::firstSighting(const std::string& scope, const std::string& lineKey) {
  const LineKey line = LineKey::of(scope, lineKey);
  const std::uint64_t fingerprint = line.fingerprint();
  const bool fresh = freshScope(line.scope);
  if (!fresh || inFlight_.pass.lines.mayContain(fingerprint)) {
    if (inFlight_.hasLine(line) || known(line)) {
      return false;
    }
  }
  if (fresh && !inFlight_.pass.lines.add(fingerprint)) {
    inFlight_.pass.full = true;
  }
  if (line.isUuid()) {
    inFlight_.pass.uuidScopes.insert(line.scope);
  }
  inFlight_.addLine(line);
  lineKeys_.push_back(line);
  return true;
}

bool IngestionBatch::known(const LineKey& line) {
  sql::Statement& known = reader_.get(kLineKnown);
  known.bind(1, line.scope);
  known.bind(2, line.key);
  return findsRow(known);
}

bool IngestionBatch::sighted(const std::string& scope, const std::string& lineKey) {
  const LineKey line = LineKey::of(scope, lineKey);
  if (line.isUuid() && inFlight_.pass.uuidScopes.count(line.scope) == 0) {
    auto it = scopeHasUuids_.find(line.scope);
    if (it == scopeHasUuids_.end()) {
      sql::Statement& any = reader_.get(kScopeHasUuids);
      any.bind(1, line.scope);
      it = scopeHasUuids_.emplace(line.scope, findsRow(any)).first;
    }
    if (!it->second) {
      return false; // no uuid key at all in this scope
    }
  }
  return inFlight_.hasLine(line) || known(line);
}

bool IngestionBatch::countsResponse(const std::string& taskId, const std::string& responseKey) {
  const std::int64_t asker = ResponseKey::ownerHash(taskId);
  auto it = responseOwners_.find(responseKey);
  if (it == responseOwners_.end()) {
    const std::int64_t hash = ResponseKey::hash(responseKey);
    const std::uint64_t fingerprint = fingerprintOf(toolHash_, hash);
    const bool fresh = freshTool();
    std::string key = joined(sourceTool_, responseKey);
    std::optional<std::int64_t> owner;
    if (!fresh || inFlight_.pass.responses.mayContain(fingerprint)) {
      owner = inFlight_.responseOwner(key);
      if (!owner) {
        sql::Statement& ownerOf = reader_.get(kResponseOwner);
        ownerOf.bind(1, toolHash_);
        ownerOf.bind(2, hash);
        if (ownerOf.executeStep()) {
          owner = ownerOf.getColumn(0).getInt64();
        }
        ownerOf.reset();
      }
    }
    if (!owner) {
      owner = asker; // the first to ask counts it
      if (fresh && !inFlight_.pass.responses.add(fingerprint)) {
        inFlight_.pass.full = true;
      }
      inFlight_.addResponseOwner(std::move(key), asker);
      claims_.emplace_back(hash, *owner);
    }
    it = responseOwners_.emplace(responseKey, *owner).first;
  }
  return it->second == asker;
}

void IngestionBatch::putEvent(const std::string& taskId, const std::string& sourceKey,
                              EventMerge merge, store::EventRecord event) {
  touch(taskId, event.occurredMs);
  // Lines of one batch that name the same event (a response logged once per
  // content block, a turn's running tool counts) meet here rather than in
  // the store: one write instead of one per line.
  const auto [it, added] = pendingByKey_.try_emplace(joined(taskId, sourceKey), events_.size());
  if (!added) {
    PendingEvent& earlier = events_[it->second];
    if (earlier.merge == merge) {
      fold(earlier, std::move(event));
      return;
    }
    it->second = events_.size(); // another kind of merge: the store settles it
  }
  events_.push_back({taskId, sourceKey, merge, std::move(event), std::nullopt, {}, {}});
}

void IngestionBatch::fold(PendingEvent& earlier, store::EventRecord later) {
  switch (earlier.merge) {
  case EventMerge::KeepFirst:
    return;
  case EventMerge::Replace:
    earlier.event = std::move(later);
    earlier.model.reset();
    return;
  case EventMerge::MaxTokens:
    break;
  }
  // As kMaxTokens: the later model when it names one, the larger count of
  // each kind (in the columns and the payload), everything else kept.
  if (later.agentCostUsd) {
    earlier.event.agentCostUsd = later.agentCostUsd;
  }
  if (const auto model = modelOf(later.payload)) {
    earlier.model = *model;
  } else if (!earlier.model) {
    earlier.model = modelOf(earlier.event.payload);
  }
  for (const char* key : {"inputTokens", "outputTokens", "cacheWriteTokens", "cacheWrite1hTokens",
                          "cacheReadTokens"}) {
    earlier.event.payload[key] =
        std::max(tokenCount(earlier.event.payload, key), tokenCount(later.payload, key));
  }
}

void IngestionBatch::finishParsing() {
  for (auto& [taskId, e] : tasks_) {
    // What flush() will not write, a later batch must not see either.
    if (e.known || e.facts.firstMs != std::numeric_limits<std::int64_t>::max()) {
      inFlight_.keepTask(taskId, e.progress);
      e.stateText = e.progress.state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    // flush() writes the texts; the values are freed here, on this thread,
    // rather than by the writing thread (the busier one) with the batch.
    e.progress.state = nlohmann::json();
  }
  for (PendingEvent& pending : events_) {
    const nlohmann::ordered_json& payload = pending.event.payload;
    if (!pending.model) {
      pending.model = modelOf(payload);
    }
    pending.payloadText =
        payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    pending.tokens = {tokenCount(payload, "inputTokens"), tokenCount(payload, "outputTokens"),
                      tokenCount(payload, "cacheWriteTokens"),
                      tokenCount(payload, "cacheReadTokens"),
                      tokenCount(payload, "cacheWrite1hTokens")};
    pending.event.payload = nlohmann::ordered_json();
  }
}

void IngestionBatch::flush(StatementCache& writer, RollupMaintainer& rollups) {
  // The tasks' totals and the aggregates move with the events, in this
  // transaction. Every event's task is among them: putEvent() touched it.
  for (const auto& [taskId, e] : tasks_) {
    if (e.known || e.facts.firstMs != std::numeric_limits<std::int64_t>::max()) {
      rollups.watch(taskId);
    }
  }
  revision_ = rollups.revision();
  // In key order, each insert lands beside the one before it in the index.
  const bool onServer = writer.db().engine() == sql::Engine::Postgres;
  std::sort(lineKeys_.begin(), lineKeys_.end());
  std::sort(claims_.begin(), claims_.end());
  if (onServer) {
    // A statement each is a round trip each: the batch's keys go as arrays.
    sql::ArrayLiteral scopes;
    sql::ArrayLiteral keys;
    for (const LineKey& line : lineKeys_) {
      scopes.add(line.scope);
      keys.add(line.key);
    }
    sql::Statement& seen = writer.get(kPgSeenLines);
    seen.bind(1, std::move(scopes).finish());
    seen.bind(2, std::move(keys).finish());
    seen.exec();
    sql::ArrayLiteral responses;
    sql::ArrayLiteral owners;
    for (const auto& [responseHash, ownerHash] : claims_) {
      responses.add(responseHash);
      owners.add(ownerHash);
    }
    sql::Statement& claim = writer.get(kPgClaimResponses);
    claim.bind(1, toolHash_);
    claim.bind(2, std::move(responses).finish());
    claim.bind(3, std::move(owners).finish());
    claim.exec();
  } else {
    for (const LineKey& line : lineKeys_) {
      sql::Statement& seen = writer.get(kSeenLine);
      seen.bind(1, line.scope);
      seen.bind(2, line.key);
      seen.exec();
    }
    for (const auto& [responseHash, ownerHash] : claims_) {
      sql::Statement& claim = writer.get(kClaimResponse);
      claim.bind(1, toolHash_);
      claim.bind(2, responseHash);
      claim.bind(3, ownerHash);
      claim.exec();
    }
  }
  for (auto& [taskId, e] : tasks_) {
    if (!e.known && e.facts.firstMs == std::numeric_limits<std::int64_t>::max()) {
      continue; // nothing with a time was ever seen: no task to show yet
    }
    sql::Statement& upsertTask = writer.get(kUpsertTask);
    upsertTask.bind(1, taskId);
    upsertTask.bind(2, sourceTool_);
    upsertTask.bind(3, agentId_);
    upsertTask.bind(4, e.facts.title);
    upsertTask.bind(5, e.facts.firstMs == std::numeric_limits<std::int64_t>::max()
                           ? e.progress.lastActivityMs
                           : e.facts.firstMs);
    upsertTask.bind(6, e.facts.repoName);
    upsertTask.bind(7, e.facts.gitBranch);
    upsertTask.bind(8, e.facts.projectRoot);
    upsertTask.exec();

    sql::Statement& saveProgress = writer.get(kSaveProgress);
    saveProgress.bind(1, taskId);
    bindView(saveProgress, 2, e.stateText);
    saveProgress.bind(3, e.progress.lastActivityMs);
    saveProgress.bind(4, e.progress.explicitEnd ? 1 : 0);
    saveProgress.bind(5, e.progress.openFailure ? 1 : 0);
    saveProgress.bind(6, e.progress.turnOpen ? 1 : 0);
    saveProgress.exec();
  }

  if (onServer) {
    writeEventsToServer(writer);
  } else {
    writeEvents(writer);
  }
  events_.clear();
  pendingByKey_.clear();
  for (auto& [taskId, e] : tasks_) {
    e.known = true;
    e.facts = TaskFacts{};
  }
}

void IngestionBatch::writeEvents(StatementCache& writer) {
  for (const PendingEvent& pending : events_) {
    const std::string& write = pending.merge == EventMerge::KeepFirst ? kKeepFirst
                               : pending.merge == EventMerge::Replace ? kReplaceEvent
                                                                      : kMaxTokensEvent;
    sql::Statement& st = writer.get(write.c_str());
    const store::EventRecord& event = pending.event;
    // Every text outlives the exec(): SQLite reads it in place.
    bindView(st, 1, pending.taskId);
    bindView(st, 2, pending.sourceKey);
    bindView(st, 3, event.eventType);
    bindView(st, 4, event.summary);
    st.bind(5, event.occurredMs);
    st.bind(6, event.isRetrySignal ? 1 : 0);
    if (pending.model) {
      bindView(st, 7, *pending.model);
    } else {
      st.bind(7);
    }
    for (int i = 0; i < 4; ++i) {
      st.bind(8 + i, pending.tokens[static_cast<std::size_t>(i)]);
    }
    bindView(st, 12, pending.payloadText);
    st.bind(13, pending.tokens[4]);
    st.bind(14, revision_);
    st.bind(15, event.agentCostUsd);
    eventsWritten_ += st.exec();
  }
}

void IngestionBatch::writeEventsToServer(StatementCache& writer) {
  // An upsert may not touch a row twice in one statement, so each key is in
  // a run once; a key met again (a line of another kind of merge after the
  // first) begins the next run, which keeps the order of that key's writes.
  // Writes of different keys do not depend on each other's order.
  std::vector<const PendingEvent*> run;
  std::unordered_set<std::string> keysInRun;
  const auto writeRun = [&] {
    if (run.empty()) {
      return;
    }
    sql::Statement& take = writer.get(kPgEventIds);
    take.bind(1, static_cast<std::int64_t>(run.size()));
    std::vector<std::int64_t> ids;
    ids.reserve(run.size());
    while (take.executeStep()) {
      ids.push_back(take.getColumn(0).getInt64());
    }
    for (const EventMerge merge :
         {EventMerge::KeepFirst, EventMerge::Replace, EventMerge::MaxTokens}) {
      std::vector<const PendingEvent*> ofMerge;
      std::vector<std::int64_t> idsOfMerge;
      for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i]->merge == merge) {
          ofMerge.push_back(run[i]);
          idsOfMerge.push_back(ids.at(i));
        }
      }
      if (!ofMerge.empty()) {
        writeRunToServer(writer, ofMerge, idsOfMerge);
      }
    }
    run.clear();
    keysInRun.clear();
  };
  for (const PendingEvent& pending : events_) {
    if (!keysInRun.insert(joined(pending.taskId, pending.sourceKey)).second) {
      writeRun();
      keysInRun.insert(joined(pending.taskId, pending.sourceKey));
    }
    run.push_back(&pending);
  }
  writeRun();
}

void IngestionBatch::writeRunToServer(StatementCache& writer,
                                      const std::vector<const PendingEvent*>& events,
                                      const std::vector<std::int64_t>& ids) {
  const EventMerge merge = events.front()->merge;
  std::array<sql::ArrayLiteral, 18> columns;
  for (std::size_t row = 0; row < events.size(); ++row) {
    const PendingEvent* pending = events[row];
    const store::EventRecord& event = pending->event;
    columns[14].add(ids[row]);
    columns[15].add(revision_);
    columns[0].add(pending->taskId);
    columns[1].add(pending->sourceKey);
    columns[2].add(event.eventType);
    columns[3].add(event.summary);
    columns[4].add(event.occurredMs);
    columns[5].add(std::int64_t{event.isRetrySignal ? 1 : 0});
    if (pending->model) {
      columns[6].add(*pending->model);
    } else {
      columns[6].addNull();
    }
    for (std::size_t i = 0; i < 4; ++i) {
      columns[7 + i].add(pending->tokens[i]);
    }
    columns[11].add(pending->payloadText);
    columns[12].add(pending->tokens[4]);
    const store::CostFunction::Cost cost = store::CostFunction::costOf(
        *writer.pricer(), pending->model.value_or(std::string()), event.occurredMs,
        pending->tokens[0], pending->tokens[1], pending->tokens[2], pending->tokens[4],
        pending->tokens[3], event.agentCostUsd);
    if (cost.usd) {
      columns[13].add(*cost.usd);
    } else {
      columns[13].addNull();
    }
    if (event.agentCostUsd) {
      columns[16].add(*event.agentCostUsd);
    } else {
      columns[16].addNull();
    }
    columns[17].add(std::int64_t{cost.byAgent ? 1 : 0});
  }
  const std::string& write = merge == EventMerge::KeepFirst ? kPgKeepFirstEvents
                             : merge == EventMerge::Replace ? kPgReplaceEvents
                                                            : kPgMaxTokensEvents;
  sql::Statement& st = writer.get(write.c_str());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    st.bind(static_cast<int>(i + 1), std::move(columns[i]).finish());
  }
  if (merge != EventMerge::MaxTokens) {
    eventsWritten_ += st.exec();
    return;
  }
  // The rows written answer with their keys: each is checked against what
  // was bound for it, as a merge may have kept larger stored counts.
  std::unordered_map<std::string, const PendingEvent*> byKey;
  for (const PendingEvent* pending : events) {
    byKey.emplace(joined(pending->taskId, pending->sourceKey), pending);
  }
  while (st.executeStep()) {
    const auto it = byKey.find(joined(st.getColumn(10).getString(), st.getColumn(11).getString()));
    if (it == byKey.end()) {
      throw std::logic_error("the store answered a row that was not written");
    }
    const PendingEvent& pending = *it->second;
    eventsWritten_ += mergedResponse(writer, st, pending.model, pending.tokens, pending.payloadText,
                                     pending.event.agentCostUsd);
  }
}

} // namespace manager::collectors
