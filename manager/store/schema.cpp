#include "manager/store/schema.h"

#include "manager/sql/sqlite_connection.h"
#include "manager/sql/transaction.h"
#include "manager/store/key_hashes.h"
#include "manager/store/rollup_maintainer.h"

#include <stdexcept>
#include <string>

namespace manager::store {

namespace {

constexpr const char* kVersion1 = R"sql(
CREATE TABLE agents (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  developer_email TEXT,
  hostname TEXT,
  os_username TEXT,
  display_name TEXT,
  installed_collectors TEXT,
  last_heartbeat_ms INTEGER,
  created_ms INTEGER NOT NULL
);
CREATE TABLE tasks (
  id TEXT PRIMARY KEY,
  source_tool TEXT NOT NULL,
  agent_id TEXT REFERENCES agents(id) ON DELETE SET NULL,
  status TEXT NOT NULL CHECK (status IN ('ACTIVE', 'COMPLETED', 'ABANDONED')),
  title TEXT,
  started_ms INTEGER NOT NULL,
  ended_ms INTEGER,
  repo_name TEXT,
  git_branch TEXT,
  project_root TEXT
);
CREATE INDEX tasks_by_start ON tasks(started_ms);
CREATE INDEX tasks_by_agent ON tasks(agent_id, started_ms);
CREATE TABLE events (
  id INTEGER PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  event_type TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  occurred_ms INTEGER NOT NULL,
  is_retry_signal INTEGER NOT NULL DEFAULT 0,
  model TEXT,
  input_tokens INTEGER NOT NULL DEFAULT 0,
  output_tokens INTEGER NOT NULL DEFAULT 0,
  cache_write_tokens INTEGER NOT NULL DEFAULT 0,
  cache_read_tokens INTEGER NOT NULL DEFAULT 0,
  payload TEXT NOT NULL DEFAULT '{}'
);
-- Both cover what the dashboard and the task summaries read, so range scans
-- never visit the table rows (nor the payloads).
CREATE INDEX events_by_task ON events(task_id, occurred_ms, is_retry_signal, event_type, model,
  input_tokens, output_tokens, cache_write_tokens, cache_read_tokens);
CREATE INDEX events_by_time ON events(occurred_ms, event_type, model, is_retry_signal,
  input_tokens, output_tokens, cache_write_tokens, cache_read_tokens, task_id);
CREATE INDEX events_by_model ON events(model, task_id) WHERE model IS NOT NULL;
CREATE TABLE collector_configs (
  collector_id TEXT PRIMARY KEY,
  file_pattern TEXT NOT NULL,
  format TEXT NOT NULL CHECK (format IN ('jsonl', 'plaintext'))
);
CREATE TABLE ingestion_state (
  collector_id TEXT NOT NULL,
  file_path TEXT NOT NULL,
  byte_offset INTEGER NOT NULL DEFAULT 0,
  file_size INTEGER NOT NULL DEFAULT 0,
  modified_ms INTEGER NOT NULL DEFAULT 0,
  updated_ms INTEGER NOT NULL,
  PRIMARY KEY (collector_id, file_path)
);
)sql";

// What the log collectors need to read files incrementally and idempotently:
// a stable key per collected event, the file identity, the per-task parser
// progress, and the keys of the log lines already applied.
constexpr const char* kVersion2 = R"sql(
ALTER TABLE events ADD COLUMN source_key TEXT;
CREATE UNIQUE INDEX events_by_source_key ON events(task_id, source_key)
  WHERE source_key IS NOT NULL;
ALTER TABLE ingestion_state ADD COLUMN inode INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ingestion_state ADD COLUMN line_chain INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ingestion_state ADD COLUMN head_hash INTEGER NOT NULL DEFAULT 0;
CREATE TABLE collector_tasks (
  task_id TEXT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
  parser_state TEXT NOT NULL DEFAULT '{}',
  last_activity_ms INTEGER NOT NULL,
  explicit_end INTEGER NOT NULL DEFAULT 0,
  open_failure INTEGER NOT NULL DEFAULT 0,
  turn_open INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE collected_lines (
  task_id TEXT NOT NULL,
  line_key TEXT NOT NULL,
  PRIMARY KEY (task_id, line_key)
) WITHOUT ROWID;
)sql";

// Each API response counted once across the collected tasks. A forked
// Claude Code session repeats lines of the session it was forked from: the
// line uuids are kept per project rather than per task (collected_lines'
// scope is a task id or a project), and every response names the one task
// that counts its tokens. Responses already stored go to the task that
// recorded them first and the copies counted by later tasks are dropped;
// Continue's tokensGenerated estimates, which counted its chat requests a
// second time, are dropped as well.
constexpr const char* kVersion3 = R"sql(
ALTER TABLE collected_lines RENAME COLUMN task_id TO scope;
CREATE TABLE counted_responses (
  source_tool TEXT NOT NULL,
  response_key TEXT NOT NULL,
  task_id TEXT NOT NULL,
  PRIMARY KEY (source_tool, response_key)
) WITHOUT ROWID;
INSERT OR IGNORE INTO counted_responses (source_tool, response_key, task_id)
  SELECT tasks.source_tool, events.source_key, events.task_id
  FROM events JOIN tasks ON tasks.id = events.task_id
  WHERE tasks.source_tool = 'CLAUDE_CODE' AND events.event_type = 'TOKEN_USAGE'
    AND events.source_key LIKE 'usage:%'
  ORDER BY events.id;
DELETE FROM events
  WHERE event_type = 'TOKEN_USAGE' AND source_key LIKE 'usage:%'
    AND task_id IN (SELECT id FROM tasks WHERE source_tool = 'CLAUDE_CODE')
    AND NOT EXISTS (SELECT 1 FROM counted_responses
                    WHERE counted_responses.source_tool = 'CLAUDE_CODE'
                      AND counted_responses.response_key = events.source_key
                      AND counted_responses.task_id = events.task_id);
DELETE FROM events WHERE task_id = 'CONTINUE:tokensGenerated';
DELETE FROM collector_tasks WHERE task_id = 'CONTINUE:tokensGenerated';
DELETE FROM tasks WHERE id = 'CONTINUE:tokensGenerated';
DELETE FROM collected_lines WHERE scope = 'CONTINUE:tokensGenerated';
)sql";

// What pricing needs, per request: the one-hour part of the cache writes
// (they cost more than five-minute ones) and the cost itself, computed when
// the tokens are written, because tiered prices make a request's cost depend
// on its own size, not on sums. NULL is a request of a model without a price.
// Stored requests are priced here; prices_digest names the prices they were
// computed with, so a newer price file can re-price them.
constexpr const char* kVersion4 = R"sql(
ALTER TABLE events ADD COLUMN cache_write_1h_tokens INTEGER NOT NULL DEFAULT 0;
ALTER TABLE events ADD COLUMN cost_usd REAL DEFAULT 0;
UPDATE events SET cost_usd = quillmark_cost(model, occurred_ms, input_tokens, output_tokens,
    cache_write_tokens, cache_write_1h_tokens, cache_read_tokens)
  WHERE input_tokens + output_tokens + cache_write_tokens + cache_read_tokens > 0;
DROP INDEX events_by_time;
CREATE INDEX events_by_time ON events(occurred_ms, event_type, model, is_retry_signal,
  input_tokens, output_tokens, cache_write_tokens, cache_read_tokens, task_id, cost_usd);
CREATE TABLE store_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;
INSERT INTO store_meta (key, value) VALUES ('prices_digest', quillmark_prices_digest());
)sql";

// What the questions read instead of the events, kept in the same
// transaction as the events they sum (RollupMaintainer): each task's totals
// and models, and sums per 32-day block (from the epoch) and per UTC day of
// the figures the dashboard shows, keyed
// by the filters it offers. `via_model` is '' for every task and a model's
// name for the tasks that used it (the model filter). Scope 0 rows are per
// tool and agent (agent_id and model are '' when there is none); scope 1 rows
// sum all tools and agents, so an unfiltered question reads a few rows a day;
// task_rollup also has scope 2 rows per tool and scope 3 rows per agent (with
// status '' and duration_bucket -1) for the tables by tool and by agent.
// Rows of all tasks (via '') also come per hour, for the ends of a range. activity_days
// keeps, per UTC day, five counters for each quarter hour that has any
// (events, retry signals, tasks started, completed, abandoned), so local days
// and hours come out right in every time zone. The migration's own step fills
// the rows from the stored events.
constexpr const char* kVersion5 = R"sql(
ALTER TABLE tasks ADD COLUMN retry_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tasks ADD COLUMN input_tokens INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tasks ADD COLUMN output_tokens INTEGER NOT NULL DEFAULT 0;
DROP INDEX tasks_by_start;
CREATE INDEX tasks_by_start ON tasks(started_ms, id, retry_count);
CREATE INDEX tasks_by_retries ON tasks(retry_count DESC, started_ms DESC) WHERE retry_count > 0;
CREATE INDEX tasks_by_settled ON tasks(COALESCE(ended_ms, started_ms)) WHERE status <> 'ACTIVE';
CREATE INDEX tasks_active ON tasks(agent_id) WHERE status = 'ACTIVE';
CREATE TABLE task_models (
  task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  model TEXT NOT NULL,
  PRIMARY KEY (task_id, model)
) WITHOUT ROWID;
CREATE INDEX task_models_by_model ON task_models(model, task_id);
CREATE TABLE event_rollup (
  via_model TEXT NOT NULL, scope INTEGER NOT NULL, span_ms INTEGER NOT NULL,
  bucket_ms INTEGER NOT NULL,
  source_tool TEXT NOT NULL, agent_id TEXT NOT NULL,
  event_type TEXT NOT NULL, model TEXT NOT NULL, is_retry INTEGER NOT NULL,
  events INTEGER NOT NULL, input_tokens INTEGER NOT NULL, output_tokens INTEGER NOT NULL,
  cache_write_tokens INTEGER NOT NULL, cache_read_tokens INTEGER NOT NULL,
  cost_usd REAL NOT NULL, unpriced INTEGER NOT NULL,
  PRIMARY KEY (via_model, scope, span_ms, bucket_ms, source_tool, agent_id, event_type, model, is_retry)
) WITHOUT ROWID;
CREATE TABLE task_rollup (
  via_model TEXT NOT NULL, scope INTEGER NOT NULL, span_ms INTEGER NOT NULL,
  bucket_ms INTEGER NOT NULL,
  source_tool TEXT NOT NULL, agent_id TEXT NOT NULL,
  status TEXT NOT NULL, duration_bucket INTEGER NOT NULL,
  tasks INTEGER NOT NULL, retried_tasks INTEGER NOT NULL, retries INTEGER NOT NULL,
  input_tokens INTEGER NOT NULL, output_tokens INTEGER NOT NULL, ended INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  PRIMARY KEY (via_model, scope, span_ms, bucket_ms, source_tool, agent_id, status, duration_bucket)
) WITHOUT ROWID;
CREATE TABLE repo_rollup (
  via_model TEXT NOT NULL, scope INTEGER NOT NULL, span_ms INTEGER NOT NULL,
  bucket_ms INTEGER NOT NULL,
  source_tool TEXT NOT NULL, agent_id TEXT NOT NULL, repo_name TEXT NOT NULL,
  tasks INTEGER NOT NULL, completed INTEGER NOT NULL, retries INTEGER NOT NULL,
  PRIMARY KEY (via_model, scope, span_ms, bucket_ms, source_tool, agent_id, repo_name)
) WITHOUT ROWID;
CREATE TABLE model_use_rollup (
  via_model TEXT NOT NULL, scope INTEGER NOT NULL, span_ms INTEGER NOT NULL,
  bucket_ms INTEGER NOT NULL,
  source_tool TEXT NOT NULL, agent_id TEXT NOT NULL, model TEXT NOT NULL,
  tasks INTEGER NOT NULL, retried_tasks INTEGER NOT NULL, retries INTEGER NOT NULL,
  PRIMARY KEY (via_model, scope, span_ms, bucket_ms, source_tool, agent_id, model)
) WITHOUT ROWID;
CREATE TABLE activity_days (
  via_model TEXT NOT NULL, scope INTEGER NOT NULL, day_ms INTEGER NOT NULL,
  source_tool TEXT NOT NULL, agent_id TEXT NOT NULL,
  quarters BLOB NOT NULL,
  PRIMARY KEY (via_model, scope, day_ms, source_tool, agent_id)
) WITHOUT ROWID;
DROP INDEX events_by_time;
DROP INDEX events_by_model;
CREATE INDEX events_by_time ON events(occurred_ms);
DROP INDEX events_by_task;
CREATE INDEX events_by_task ON events(task_id, occurred_ms, event_type, model, is_retry_signal,
  input_tokens, output_tokens, cache_write_tokens, cache_read_tokens, cost_usd);
)sql";

// The lines already applied and the responses counted, kept as hashes of
// their keys instead of their texts (LineKey, ResponseKey); the functions are
// installed for the migration.
constexpr const char* kVersion6 = R"sql(
ALTER TABLE collected_lines RENAME TO collected_line_texts;
CREATE TABLE collected_lines (
  scope_hash INTEGER NOT NULL,
  key_hash INTEGER NOT NULL,
  PRIMARY KEY (scope_hash, key_hash)
) WITHOUT ROWID;
INSERT OR IGNORE INTO collected_lines (scope_hash, key_hash)
  SELECT quillmark_line_scope(scope), quillmark_line_key(line_key) FROM collected_line_texts;
DROP TABLE collected_line_texts;
ALTER TABLE counted_responses RENAME TO counted_response_texts;
CREATE TABLE counted_responses (
  source_tool TEXT NOT NULL,
  response_hash INTEGER NOT NULL,
  task_id TEXT NOT NULL,
  PRIMARY KEY (source_tool, response_hash)
) WITHOUT ROWID;
INSERT OR IGNORE INTO counted_responses (source_tool, response_hash, task_id)
  SELECT source_tool, quillmark_response_key(response_key), task_id FROM counted_response_texts;
DROP TABLE counted_response_texts;
)sql";

// Less to write at every event and response. A task's events are found
// through the unique index on (task_id, source_key), which now holds the
// events without a key as well (they never collide: NULLs are distinct),
// instead of a covering index of their own. The task that counts a response
// is kept as a hash of its id (ResponseKey::ownerHash), which makes the rows
// of `counted_responses` less than half as long; the function is installed
// for the migration.
constexpr const char* kVersion7 = R"sql(
DROP INDEX events_by_task;
DROP INDEX events_by_source_key;
CREATE UNIQUE INDEX events_by_source_key ON events(task_id, source_key);
ALTER TABLE counted_responses RENAME TO counted_response_owners;
CREATE TABLE counted_responses (
  source_tool TEXT NOT NULL,
  response_hash INTEGER NOT NULL,
  owner_hash INTEGER NOT NULL,
  PRIMARY KEY (source_tool, response_hash)
) WITHOUT ROWID;
INSERT INTO counted_responses (source_tool, response_hash, owner_hash)
  SELECT source_tool, response_hash, quillmark_response_owner(task_id)
  FROM counted_response_owners;
DROP TABLE counted_response_owners;
)sql";

// How file lines are chained into keys (collectors::LineHash): a store that
// has read files keeps FNV-1a, whose keys it holds; a store that has not
// chains with the faster word hash from its first file on. And the responses
// counted are keyed by a hash of their tool's name (ResponseKey::toolHash)
// instead of the name, which makes every claim and look-up cheaper; the
// function is installed for the migration.
constexpr const char* kVersion8 = R"sql(
INSERT INTO store_meta (key, value)
  SELECT 'line_hash', CASE WHEN EXISTS (SELECT 1 FROM ingestion_state)
                             OR EXISTS (SELECT 1 FROM collected_lines)
                           THEN 'fnv1a' ELSE 'words' END;
ALTER TABLE counted_responses RENAME TO counted_responses_by_tool_name;
CREATE TABLE counted_responses (
  tool_hash INTEGER NOT NULL,
  response_hash INTEGER NOT NULL,
  owner_hash INTEGER NOT NULL,
  PRIMARY KEY (tool_hash, response_hash)
) WITHOUT ROWID;
INSERT INTO counted_responses (tool_hash, response_hash, owner_hash)
  SELECT quillmark_response_tool(source_tool), response_hash, owner_hash
  FROM counted_responses_by_tool_name;
DROP TABLE counted_responses_by_tool_name;
)sql";

// A file's position belongs to the machine that read it: on a store several
// machines write, two of them may hold a file at the same path. The positions
// kept so far were read by the agent that collected this store's tasks.
constexpr const char* kVersion9 = R"sql(
ALTER TABLE ingestion_state RENAME TO ingestion_state_by_path;
CREATE TABLE ingestion_state (
  agent_id TEXT NOT NULL,
  collector_id TEXT NOT NULL,
  file_path TEXT NOT NULL,
  byte_offset INTEGER NOT NULL DEFAULT 0,
  file_size INTEGER NOT NULL DEFAULT 0,
  modified_ms INTEGER NOT NULL DEFAULT 0,
  updated_ms INTEGER NOT NULL,
  inode INTEGER NOT NULL DEFAULT 0,
  line_chain INTEGER NOT NULL DEFAULT 0,
  head_hash INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (agent_id, collector_id, file_path)
);
INSERT INTO ingestion_state (agent_id, collector_id, file_path, byte_offset, file_size,
                             modified_ms, updated_ms, inode, line_chain, head_hash)
  SELECT COALESCE((SELECT tasks.agent_id FROM collector_tasks
                   JOIN tasks ON tasks.id = collector_tasks.task_id
                   WHERE tasks.agent_id IS NOT NULL
                   GROUP BY tasks.agent_id ORDER BY COUNT(*) DESC LIMIT 1), ''),
         collector_id, file_path, byte_offset, file_size, modified_ms, updated_ms, inode,
         line_chain, head_hash
  FROM ingestion_state_by_path;
DROP TABLE ingestion_state_by_path;
)sql";

// Team mode. An agent forwards what changed since its last push to a hub:
// every writing transaction takes the next store revision (store_meta
// 'revision', RollupMaintainer::revision) and stamps the events it writes and
// the tasks it touches with it; events it removes are remembered with it in
// removed_events. A hub keeps the agent tokens it issued, as hashes only.
constexpr const char* kVersion10 = R"sql(
ALTER TABLE events ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tasks ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
CREATE INDEX events_by_revision ON events(revision);
CREATE INDEX tasks_by_revision ON tasks(revision);
CREATE TABLE removed_events (
  revision INTEGER NOT NULL,
  task_id TEXT NOT NULL,
  source_key TEXT NOT NULL,
  PRIMARY KEY (revision, task_id, source_key)
) WITHOUT ROWID;
INSERT INTO store_meta (key, value) VALUES ('revision', '0') ON CONFLICT DO NOTHING;
CREATE TABLE agent_tokens (
  id TEXT PRIMARY KEY,
  agent_name TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  agent_id TEXT,
  created_ms INTEGER NOT NULL,
  last_used_ms INTEGER,
  revoked_ms INTEGER
);
CREATE UNIQUE INDEX agent_tokens_by_agent ON agent_tokens(agent_id)
  WHERE agent_id IS NOT NULL AND revoked_ms IS NULL;
)sql";

// A request's cost as its agent recorded it (NULL when it recorded none), the
// cost of a request the store has no price for, and whether cost_usd is that
// figure (CostFunction). Requests stored before keep their cost until they
// are written again.
// Continue's tokensGenerated records were passed over until now, their files
// read to their ends all the same: they are read once more from the start.
constexpr const char* kVersion11 = R"sql(
ALTER TABLE events ADD COLUMN agent_cost_usd REAL;
ALTER TABLE events ADD COLUMN cost_by_agent INTEGER NOT NULL DEFAULT 0;
DELETE FROM ingestion_state
  WHERE collector_id = 'CONTINUE' AND file_path LIKE '%/tokensGenerated.jsonl';
)sql";

// A hub knows a pushed task by its agent and the agent's own id for it; the
// row it writes (tasks.id, the id it shows) may differ when another agent
// holds that id. Rows pushed before are found by their agent at their next
// push (PushWriter).
constexpr const char* kVersion12 = R"sql(
CREATE TABLE pushed_tasks (
  agent_id TEXT NOT NULL,
  agent_task_id TEXT NOT NULL,
  task_id TEXT NOT NULL UNIQUE REFERENCES tasks(id) ON DELETE CASCADE,
  PRIMARY KEY (agent_id, agent_task_id)
) WITHOUT ROWID;
)sql";

// Retry hotspots (RetryHotspots) are read from an index instead of the
// payloads: `hotspot` is the payload member that names such an event (the
// file of an EDIT, the test of a TEST_FAIL, the tool of a DIFF_REJECTED),
// NULL for other events and payloads that are not JSON. The column is virtual
// (nothing more is stored per row); the partial index holds its value for
// just the events the question counts, in the order it groups them.
constexpr const char* kVersion13 = R"sql(
ALTER TABLE events ADD COLUMN hotspot TEXT GENERATED ALWAYS AS (
  CASE WHEN event_type NOT IN ('EDIT', 'TEST_FAIL', 'DIFF_REJECTED') OR NOT json_valid(payload)
       THEN NULL
       WHEN event_type = 'EDIT' THEN json_extract(payload, '$.file')
       WHEN event_type = 'TEST_FAIL' THEN json_extract(payload, '$.test')
       ELSE json_extract(payload, '$.tool') END) VIRTUAL;
CREATE INDEX events_by_hotspot ON events(event_type, hotspot, task_id, occurred_ms)
  WHERE event_type IN ('EDIT', 'TEST_FAIL', 'DIFF_REJECTED')
    AND (event_type <> 'EDIT' OR is_retry_signal = 1);
)sql";

// Index i holds the step from version i to version i + 1.
constexpr const char* kMigrations[] = {kVersion1,  kVersion2,  kVersion3, kVersion4, kVersion5,
                                       kVersion6,  kVersion7,  kVersion8, kVersion9, kVersion10,
                                       kVersion11, kVersion12, kVersion13};

} // namespace

void Schema::migrate(sql::SqliteConnection& db, int toVersion) {
  static_assert(std::size(kMigrations) == kCurrentVersion);
  if (toVersion < 1 || toVersion > kCurrentVersion) {
    throw std::invalid_argument("no schema version " + std::to_string(toVersion));
  }
  int version = db.execAndGet("PRAGMA user_version").getInt();
  if (version > kCurrentVersion) {
    throw std::runtime_error("the database has schema version " + std::to_string(version) +
                             ", newer than this manager understands (" +
                             std::to_string(kCurrentVersion) + ")");
  }
  if (version < 8 && toVersion >= 6) {
    installKeyHashFunctions(db);
  }
  while (version < toVersion) {
    sql::Transaction transaction(db);
    db.exec(kMigrations[version]);
    ++version;
    if (version == 5) {
      RollupMaintainer::rebuild(db);
    }
    // PRAGMA takes no bound parameters; the value is our own integer.
    db.exec("PRAGMA user_version = " + std::to_string(version));
    transaction.commit();
  }
}

} // namespace manager::store
