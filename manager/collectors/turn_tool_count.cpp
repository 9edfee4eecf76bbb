/*
 * Counts the command runs and file reads of one turn at a time, and on flush merges them into the
 * task's "turnTools" state, keeping the larger of each count, then replaces that turn's TOOL_USAGE
 * event in the batch. start flushes the previous turn before it resets the counters, so a caller
 * starts each turn, counts calls, and flushes once after the last turn.
 */
#include "manager/collectors/turn_tool_count.h"

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"

#include <algorithm>

namespace manager::collectors {

namespace {
constexpr std::size_t kMaxTurns = 1024;
}

void TurnToolCount::start(std::string key, std::int64_t ms) {
  flush();
  key_ = std::move(key);
  ms_ = ms;
  runCommands_ = 0;
  readFiles_ = 0;
}

void TurnToolCount::flush() {
  if (key_.empty() || runCommands_ + readFiles_ == 0) {
    return;
  }
  nlohmann::json& turns = batch_.task(taskId_).state["turnTools"];
  // A map that is not an object is reset; past 1024 keys, any new key empties the whole map
  // instead of evicting one entry.
  if (!turns.is_object() || (turns.size() >= kMaxTurns && !turns.contains(key_))) {
    turns = nlohmann::json::object();
  }
  nlohmann::json& seen = turns[key_];
  if (seen.is_array() && seen.size() == 2 && seen[0].is_number_integer() &&
      seen[1].is_number_integer()) {
    // Keeps the larger of each count: stored [3,1] with counted [2,4] writes [3,4].
    runCommands_ = std::max(runCommands_, seen[0].get<std::int64_t>());
    readFiles_ = std::max(readFiles_, seen[1].get<std::int64_t>());
  }
  seen = nlohmann::json::array({runCommands_, readFiles_});
  batch_.putEvent(taskId_, key_, EventMerge::Replace,
                  JsonFields::event("TOOL_USAGE", "Tool usage", ms_, false,
                                    nlohmann::ordered_json{{"runCommands", runCommands_},
                                                           {"readFiles", readFiles_}}));
}

} // namespace manager::collectors
