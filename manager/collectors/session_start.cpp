/*
 * Builds a task's single SESSION_START event from its notes in the batch, after first folding in
 * this file's start time and prompt, so the event depends only on the earliest start and the first
 * prompt seen.
 */
#include "manager/collectors/session_start.h"

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"
#include "manager/collectors/text_bits.h"

namespace manager::collectors {

void SessionStart::record(IngestionBatch& batch, const std::string& taskId, std::int64_t ms,
                          const std::string& initialQuery) {
  nlohmann::json& state = batch.task(taskId).state;
  // A missing or non-integer startMs is replaced, and a smaller ms lowers it, so the earliest
  // start wins whatever the file order.
  if (!state.contains("startMs") || !state["startMs"].is_number_integer() ||
      state["startMs"].get<std::int64_t>() > ms) {
    state["startMs"] = ms;
  }
  // Only the first non-empty prompt is stored, clipped to 2000 bytes; later prompts are ignored.
  if (!initialQuery.empty() && !state.contains("initialQuery")) {
    state["initialQuery"] = TextBits::clip(initialQuery, 2000);
  }
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  if (state.contains("initialQuery")) {
    payload["initialQuery"] = state["initialQuery"];
  }
  // The fixed key "start" with Replace rewrites the one event instead of adding another.
  batch.putEvent(taskId, "start", EventMerge::Replace,
                 JsonFields::event("SESSION_START", "Session started",
                                   state["startMs"].get<std::int64_t>(), false,
                                   std::move(payload)));
}

} // namespace manager::collectors
