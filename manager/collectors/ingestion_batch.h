#pragma once

#include "manager/store/key_hashes.h"
#include "manager/store/records.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace manager::sql {} // namespace manager::sql

namespace manager::store {
class RollupMaintainer;
class StatementCache;
} // namespace manager::store

namespace manager::collectors {

using store::LineKey;
using store::ResponseKey;
using store::RollupMaintainer;
using store::StatementCache;
class InFlight;

// What the collectors keep per task between polls: the parser's own notes and
// the facts the status rules read.
struct TaskProgress {
  nlohmann::json state = nlohmann::json::object();
  std::int64_t lastActivityMs = 0;
  bool explicitEnd = false;
  bool openFailure = false; // the last signal was a failure or an interruption
  bool turnOpen = false;    // a turn started and has not ended yet
};

// Task columns a parser learned; merged into the stored task (a value given
// here replaces the stored one, nothing keeps it).
struct TaskFacts {
  std::optional<std::string> title;
  std::optional<std::string> projectRoot;
  std::optional<std::string> repoName;
  std::optional<std::string> gitBranch;
  std::int64_t firstMs = std::numeric_limits<std::int64_t>::max();
};

// How an event meets an earlier one with the same source key.
enum class EventMerge {
  KeepFirst, // the same line read again: nothing changes
  Replace,   // a running figure (a turn's tool counts, a compaction's summary)
  MaxTokens, // one API response logged on several lines: field-wise maximum
};

// One batch of collected lines. A parser fills it on the parsing thread,
// which reads the store through a reader connection (`reader`) and, for what
// the transaction in flight holds but has not committed, `inFlight`. Line
// keys, response claims, tasks and events are buffered and written by
// flush() on the writing thread, inside its transaction, tasks first so the
// events' foreign keys hold; flush() is the one place where events reach the
// store.
class IngestionBatch final {
public:
  IngestionBatch(StatementCache& reader, InFlight& inFlight, std::string sourceTool,
                 std::optional<std::string> agentId);
  ~IngestionBatch();
  IngestionBatch(const IngestionBatch&) = delete;
  IngestionBatch& operator=(const IngestionBatch&) = delete;

  [[nodiscard]] const std::string& sourceTool() const { return sourceTool_; }

  // The task's progress, loaded from the store the first time it is asked for.
  TaskProgress& task(const std::string& taskId);
  TaskFacts& facts(const std::string& taskId);
  // Records that the task saw activity at `ms`.
  void touch(const std::string& taskId, std::int64_t ms);

  // True the first time a line key is seen in a scope (a task id, or a wider
  // scope a parser names, such as a project), in this batch or any earlier
  // one; a line seen before must not be applied again.
  bool firstSighting(const std::string& scope, const std::string& lineKey);
  // Whether a line key was seen in a scope, without recording it.
  bool sighted(const std::string& scope, const std::string& lineKey);

  // Whether `taskId` counts the tokens of the API response `responseKey`: the
  // first task of this source tool to ask, in this batch or any earlier one,
  // counts it from then on; any other task repeats a response that is
  // counted already (a forked session copies its original's history).
  bool countsResponse(const std::string& taskId, const std::string& responseKey);

  void putEvent(const std::string& taskId, const std::string& sourceKey, EventMerge merge,
                store::EventRecord event);

  void countMalformed() { ++malformed_; }
  [[nodiscard]] std::int64_t malformed() const { return malformed_; }
  [[nodiscard]] std::int64_t eventsWritten() const { return eventsWritten_; }

  // Leaves the progress of the batch's tasks in flight, for the batches
  // parsed after this one, and turns what flush() will write into the texts
  // and numbers it binds, so the writing thread (the slower half) only
  // writes. Called on the parsing thread once parsing is done.
  void finishParsing();
  // Writes the buffered tasks, events and progress with the writing thread's
  // statements, each task watched by `rollups` before its first write; the
  // caller settles them before it commits.
  void flush(StatementCache& writer, RollupMaintainer& rollups);

private:
  struct PendingEvent {
    std::string taskId;
    std::string sourceKey;
    EventMerge merge;
    store::EventRecord event;
    // The model column when a later line of the batch named another model
    // (MaxTokens keeps the first line's payload but takes the later model);
    // after finishParsing(), the model column in any case.
    std::optional<std::string> model;
    // Set by finishParsing(): the payload as stored, and its token counts.
    std::string payloadText;
    std::array<std::int64_t, 5> tokens{};
  };
  // Folds a later line's event into the pending one with the same key, as
  // the store's upsert would fold it into the stored row.
  static void fold(PendingEvent& earlier, store::EventRecord later);
  // The buffered events, a statement each (SQLite, where a statement is a
  // call) or in runs of arrays (PostgreSQL, where it is a round trip).
  void writeEvents(StatementCache& writer);
  void writeEventsToServer(StatementCache& writer);
  // Events of one kind of merge, no two with the same key, with the ids
  // they take when new.
  void writeRunToServer(StatementCache& writer, const std::vector<const PendingEvent*>& events,
                        const std::vector<std::int64_t>& ids);
  struct TaskEntry {
    TaskProgress progress;
    TaskFacts facts;
    bool known = false;    // stored before this batch
    std::string stateText; // progress.state as stored, set by finishParsing()
  };
  TaskEntry& entry(const std::string& taskId);
  // Whether `scope` (or, for responses, `tool`) is fresh for the pass; see InFlight.
  bool freshScope(std::int64_t scopeHash);
  // Whether the store holds the line.
  bool known(const LineKey& line);
  bool freshTool();

  StatementCache& reader_;
  InFlight& inFlight_;
  std::string sourceTool_;
  std::int64_t toolHash_; // ResponseKey::toolHash of sourceTool_
  std::optional<std::string> agentId_;
  std::map<std::string, TaskEntry> tasks_;
  std::vector<PendingEvent> events_;
  // "<task>\n<source key>" -> index in events_ of the pending event it names.
  std::unordered_map<std::string, std::size_t> pendingByKey_;
  // Response key -> the hash of the task that counts it (ResponseKey), this batch.
  std::map<std::string, std::int64_t, std::less<>> responseOwners_;
  std::vector<LineKey> lineKeys_;                             // to write
  std::vector<std::pair<std::int64_t, std::int64_t>> claims_; // response, owner hash: to write
  // Per scope: whether it holds any "u:" (line uuid) key. Only stores from
  // before uuids were kept per project hold them in a task's scope, so
  // sighted() rarely needs to look a key up.
  std::unordered_map<std::int64_t, bool> scopeHasUuids_; // scope hash -> any
  std::int64_t malformed_ = 0;
  std::int64_t eventsWritten_ = 0;
  std::int64_t revision_ = 0; // the writing transaction's, set by flush()
};

} // namespace manager::collectors
