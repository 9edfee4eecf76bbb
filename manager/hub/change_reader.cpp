/*
 * Reads removed_events, tasks and events rows in (revision, key) order after a ForwardCursor,
 * building one PushBatch per call. next() tries removals, then tasks, then events, and returns the
 * first kind with rows left. It advances `after` to the last row taken, so calls that feed `after`
 * back in walk the whole range up to upTo. Each kind uses two queries, the rest of the current
 * revision and then the later revisions. Batches stop at row counts or at an estimated byte
 * budget, with texts clipped and oversized payloads replaced.
 */
#include "manager/hub/change_reader.h"

#include "manager/collectors/text_bits.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/store/value_limits.h"

#include <algorithm>
#include <set>
#include <string>

namespace manager::hub {

namespace {

// Each kind is read in two steps, the rest of the revision the cursor is in
// and then the revisions after it, so both are index range scans (a store
// upgraded from before revisions holds all its events in revision 0).
constexpr const char* kRemovedSameRevision = R"sql(
    SELECT revision, task_id, source_key FROM removed_events
    WHERE revision = ? AND (task_id > ? OR (task_id = ? AND source_key > ?))
    ORDER BY task_id, source_key LIMIT ?)sql";
// A negative revision (nothing read yet) makes this take every revision up to upTo, revision 0
// included.
constexpr const char* kRemovedLater = R"sql(
    SELECT revision, task_id, source_key FROM removed_events
    WHERE revision > ? AND revision <= ? ORDER BY revision, task_id, source_key LIMIT ?)sql";

// The task queries append their WHERE clause to this; column 0, the revision, is read by the
// caller and readTask reads columns 1 to 9.
constexpr const char* kTaskColumns = "SELECT revision, id, source_tool, status, title, "
                                     "started_ms, ended_ms, repo_name, git_branch, project_root "
                                     "FROM tasks ";
constexpr const char* kTasksSameRevision = "WHERE revision = ? AND id > ? ORDER BY id LIMIT ?";
constexpr const char* kTasksLater =
    "WHERE revision > ? AND revision <= ? ORDER BY revision, id LIMIT ?";
constexpr const char* kTaskById = "WHERE id = ?";

// Events without a source_key get 'row:' and their id as key, so every pushed event carries one.
constexpr const char* kEventColumns = R"sql(
    SELECT revision, id, task_id, COALESCE(source_key, 'row:' || CAST(id AS TEXT)), event_type,
           summary, occurred_ms, is_retry_signal, model, input_tokens, output_tokens,
           cache_write_tokens, cache_write_1h_tokens, cache_read_tokens, payload, agent_cost_usd
    FROM events )sql";
constexpr const char* kEventsSameRevision = "WHERE revision = ? AND id > ? ORDER BY id LIMIT ?";
constexpr const char* kEventsLater =
    "WHERE revision > ? AND revision <= ? ORDER BY revision, id LIMIT ?";

constexpr std::size_t kMaxPayloadBytes = store::ValueLimits::kMaxPayloadBytes;
// Sent in place of a payload over kMaxPayloadBytes; it is itself a JSON object, so it passes the
// object check like any payload.
constexpr const char* kOmitted = R"({"omitted":"too large to forward"})";

// Rows read per query; a batch may stop earlier at its byte budget.
constexpr std::int64_t kEventRows = 500;
// What a task's entry adds to a body, beyond its texts.
constexpr std::size_t kTaskOverhead = 200;
// Estimated framing per event beyond its task id, payload and summary; body sizes are estimated
// this way, never measured.
constexpr std::size_t kEventOverhead = 400;

// A null column comes back as nullopt, so absent fields stay absent rather than empty.
std::optional<std::string> optionalText(const sql::Statement& st, int column) {
  const sql::Column value = st.getColumn(column);
  return value.isNull() ? std::nullopt : std::optional<std::string>(value.getString());
}

// A text within what a hub takes, cut at a character's start.
std::optional<std::string> clipped(std::optional<std::string> text) {
  if (text && text->size() > store::ValueLimits::kMaxTextBytes) {
    text = collectors::TextBits::clip(*text, store::ValueLimits::kMaxTextBytes);
  }
  return text;
}

// Expects a row in kTaskColumns order.
store::TaskRecord readTask(const sql::Statement& st) {
  store::TaskRecord task;
  task.id = st.getColumn(1).getString();
  task.sourceTool = st.getColumn(2).getString();
  task.status = st.getColumn(3).getString();
  task.title = clipped(optionalText(st, 4));
  task.startedMs = st.getColumn(5).getInt64();
  // A null ended_ms leaves endedMs unset.
  if (!st.getColumn(6).isNull()) {
    task.endedMs = st.getColumn(6).getInt64();
  }
  task.repoName = clipped(optionalText(st, 7));
  task.gitBranch = clipped(optionalText(st, 8));
  task.projectRoot = clipped(optionalText(st, 9));
  return task;
}

// Counts the clipped texts; e.g. a 36-byte id, a 50-byte title and no other texts count 200 + 36 +
// 50 = 286 bytes.
std::size_t taskSize(const store::TaskRecord& task) {
  return kTaskOverhead + task.id.size() + task.title.value_or("").size() +
         task.repoName.value_or("").size() + task.gitBranch.value_or("").size() +
         task.projectRoot.value_or("").size();
}

} // namespace

// A null value counts as revision 0.
std::int64_t ChangeReader::latestRevision() {
  std::int64_t revision = 0;
  db_.read([&](sql::Connection& db) {
    const sql::Value value = db.execAndGet("SELECT value FROM store_meta WHERE key = 'revision'");
    revision = value.isNull() ? 0 : std::stoll(value.getString());
  });
  return revision;
}

PushBatch ChangeReader::next(const ForwardCursor& cursor, std::int64_t upTo, ForwardCursor& after) {
  // `after` starts as the cursor, so the kinds this call does not read keep their positions.
  after = cursor;
  PushBatch batch = removals(cursor, upTo, after);
  // Tasks are read only when no removal is left up to upTo, and events only when no task is left,
  // so each kind is finished before the next starts.
  if (batch.empty()) {
    batch = tasks(cursor, upTo, after);
  }
  if (batch.empty()) {
    batch = events(upTo, after);
  }
  return batch;
}

PushBatch ChangeReader::removals(const ForwardCursor& cursor, std::int64_t upTo,
                                 ForwardCursor& after) {
  PushBatch batch;
  const auto limit = static_cast<std::int64_t>(PushBatch::kMaxRemoved);
  db_.read([&](sql::Connection& db) {
    const auto take = [&](sql::Statement& st) {
      while (st.executeStep()) {
        after.removedRevision = st.getColumn(0).getInt64();
        after.removedTask = st.getColumn(1).getString();
        after.removedKey = st.getColumn(2).getString();
        batch.removed.push_back({after.removedTask, after.removedKey});
      }
    };
    // A negative removedRevision means no removal has been read; the same-revision query is
    // skipped and the later one starts from revision 0.
    if (cursor.removedRevision >= 0) {
      sql::Statement same(db, kRemovedSameRevision);
      same.bind(1, cursor.removedRevision);
      same.bind(2, cursor.removedTask);
      // Bound twice because the comparison of (task_id, source_key) with the cursor is spelled out
      // in full.
      same.bind(3, cursor.removedTask);
      same.bind(4, cursor.removedKey);
      same.bind(5, limit);
      take(same);
    }
    // Removals carry no byte budget; only kMaxRemoved bounds them.
    if (batch.removed.size() < PushBatch::kMaxRemoved) {
      sql::Statement later(db, kRemovedLater);
      later.bind(1, cursor.removedRevision);
      later.bind(2, upTo);
      // With 300 rows taken from the same revision, the later query asks for kMaxRemoved minus
      // 300.
      later.bind(3, limit - static_cast<std::int64_t>(batch.removed.size()));
      take(later);
    }
  });
  return batch;
}

PushBatch ChangeReader::tasks(const ForwardCursor& cursor, std::int64_t upTo,
                              ForwardCursor& after) {
  PushBatch batch;
  std::size_t bytes = 0;
  const auto take = [&](sql::Statement& st) {
    // The byte check runs before each row, so the last task taken may carry the total past
    // kBodyBudget.
    while (batch.tasks.size() < PushBatch::kMaxTasks && bytes < kBodyBudget && st.executeStep()) {
      after.taskRevision = st.getColumn(0).getInt64();
      batch.tasks.push_back(readTask(st));
      after.taskId = batch.tasks.back().id;
      bytes += taskSize(batch.tasks.back());
    }
  };
  db_.read([&](sql::Connection& db) {
    const auto limit = static_cast<std::int64_t>(PushBatch::kMaxTasks);
    sql::Statement same(db, std::string(kTaskColumns) + kTasksSameRevision);
    same.bind(1, cursor.taskRevision);
    same.bind(2, cursor.taskId);
    same.bind(3, limit);
    take(same);
    // As with removals, later revisions only fill what the current revision left.
    if (batch.tasks.size() < PushBatch::kMaxTasks && bytes < kBodyBudget) {
      sql::Statement later(db, std::string(kTaskColumns) + kTasksLater);
      later.bind(1, cursor.taskRevision);
      later.bind(2, upTo);
      later.bind(3, limit - static_cast<std::int64_t>(batch.tasks.size()));
      take(later);
    }
  });
  return batch;
}

// Unlike the other kinds, this pages from `after` as it moves, since one batch may span many pages
// of kEventRows.
PushBatch ChangeReader::events(std::int64_t upTo, ForwardCursor& after) {
  PushBatch batch;
  std::set<std::string> taskIds;
  std::size_t bytes = 0;
  bool full = false;
  const auto take = [&](sql::Statement& st) {
    std::int64_t taken = 0;
    while (!full && st.executeStep()) {
      PushedEvent pushed;
      pushed.taskId = st.getColumn(2).getString();
      std::string payload = st.getColumn(14).getString();
      // Counts the payload capped at kMaxPayloadBytes, since a larger one is replaced, and the
      // summary before it is clipped.
      const std::size_t size = kEventOverhead + pushed.taskId.size() +
                               std::min(payload.size(), kMaxPayloadBytes) +
                               st.getColumn(5).getString().size();
      // A batch holds events of at most kMaxTasks distinct tasks, as each one adds its task to the
      // batch.
      const bool newTask = taskIds.count(pushed.taskId) == 0;
      // A batch takes at least one event, whatever its size.
      if (!batch.events.empty() &&
          (bytes + size > kBodyBudget || batch.events.size() >= PushBatch::kMaxEvents ||
           (newTask && taskIds.size() >= PushBatch::kMaxTasks))) {
        // Set before any cursor field moves, so the cursor stays on the previous event and this
        // row starts the next batch.
        full = true;
        break;
      }
      if (payload.size() > kMaxPayloadBytes) {
        payload = kOmitted;
      }
      after.eventRevision = st.getColumn(0).getInt64();
      after.eventId = st.getColumn(1).getInt64();
      pushed.sourceKey = st.getColumn(3).getString();
      pushed.event.eventType = st.getColumn(4).getString();
      // clipped returns a value for any present string, so the dereference holds.
      pushed.event.summary = *clipped(st.getColumn(5).getString());
      pushed.event.occurredMs = st.getColumn(6).getInt64();
      pushed.event.isRetrySignal = st.getColumn(7).getInt() != 0;
      pushed.model = optionalText(st, 8);
      if (!st.isColumnNull(15)) {
        pushed.event.agentCostUsd = st.getColumn(15).getDouble();
      }
      // Columns 9 to 13 in order: input, output, cache write, 1h cache write and cache read
      // tokens.
      for (int i = 0; i < 5; ++i) {
        pushed.tokens[static_cast<std::size_t>(i)] = st.getColumn(9 + i).getInt64();
      }
      pushed.event.payload = nlohmann::ordered_json::parse(payload, nullptr, false);
      // With exceptions off, bad JSON parses to a discarded value that is not an object, so it
      // goes out as {}. Only payloads over half the limit are written out again to check their
      // length; one that grows past the limit goes as kOmitted.
      if (!pushed.event.payload.is_object()) {
        pushed.event.payload = nlohmann::ordered_json::object();
      } else if (payload.size() > kMaxPayloadBytes / 2 &&
                 pushed.event.payload
                         .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                         .size() > kMaxPayloadBytes) {
        // Written out again (escapes, numbers) it may be longer than stored.
        pushed.event.payload = nlohmann::ordered_json::parse(kOmitted);
      }
      taskIds.insert(pushed.taskId);
      bytes += size;
      batch.events.push_back(std::move(pushed));
      ++taken;
    }
    // The caller needs the rows this page took, not the batch size, to tell a full page from the
    // last one.
    return taken;
  };
  db_.read([&](sql::Connection& db) {
    // Pages of kEventRows from where the batch has got to: the rest of that
    // revision, then the revisions after it.
    while (!full) {
      // A negative eventRevision means nothing has been read, so only the later-revisions query
      // runs.
      if (after.eventRevision >= 0) {
        sql::Statement same(db, std::string(kEventColumns) + kEventsSameRevision);
        same.bind(1, after.eventRevision);
        same.bind(2, after.eventId);
        same.bind(3, kEventRows);
        // A full page means the revision may hold more rows: loop and read again from the updated
        // eventId. When full, the while condition ends the loop.
        if (take(same) == kEventRows || full) {
          continue; // more of this revision may follow
        }
      }
      // Reached once the current revision has no more rows; starts above after.eventRevision,
      // which take may just have moved.
      sql::Statement later(db, std::string(kEventColumns) + kEventsLater);
      later.bind(1, after.eventRevision);
      later.bind(2, upTo);
      later.bind(3, kEventRows);
      // An empty page means nothing is left up to upTo. A page with rows loops back, and with
      // `after` now inside a later revision the same-revision query reads the rest of it.
      if (take(later) == 0) {
        break;
      }
    }
    // Every event goes with its task as it stands, so the hub holds it first.
    sql::Statement task(db, std::string(kTaskColumns) + kTaskById);
    // Tasks are added in id order as they stand now, not as of their revision; a task whose row is
    // gone is left out.
    for (const std::string& id : taskIds) {
      task.reset();
      task.bind(1, id);
      if (task.executeStep()) {
        batch.tasks.push_back(readTask(task));
      }
    }
  });
  return batch;
}

} // namespace manager::hub
