/*
 * Turns each line of Continue's dev data JSONL into batch events. parse routes a line by its
 * eventName, or by the file's stem when that is absent: token records go to ContinueRequests, the
 * kUnread kinds are dropped, unknown kinds go to the generic parser, and chatInteraction only
 * dates its session's task. toolUsage, editOutcome and nextEditOutcome become events of a task
 * named after the file stem, through toolUsage() and editOutcome(). Both helpers report success or
 * failure to a SignalTracker on that task, which also decides whether an edit is a retry. They
 * store each event under a key made of its kind and the line key, with EventMerge::KeepFirst.
 */
#include "manager/collectors/continue_dev_data_parser.h"

#include "manager/collectors/continue_requests.h"
#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"
#include "manager/collectors/signal_tracker.h"
#include "manager/collectors/simdjson_fields.h"
#include "manager/collectors/text_bits.h"
#include "manager/collectors/tool_outcome.h"

#include <array>
#include <filesystem>

namespace manager::collectors {

namespace {

using F = SimdjsonFields;
using OJson = nlohmann::ordered_json;

constexpr auto* event = &JsonFields::event;

constexpr std::array<std::string_view, 5> kUnread{"autocomplete", "quickEdit", "editInteraction",
                                                  "chatFeedback", "nextEditWithHistory"};

// The "error" string comes first; otherwise "output" is used, as text when it is a string and as
// minified JSON when it is not. An "[]" result, such as output [], becomes empty, and the result
// is clipped to kTextBytes.
std::string errorOf(const F::Elem& line) {
  std::string error = F::str(line, "error");
  if (error.empty()) {
    const auto output = F::get(line, "output");
    std::string_view text;
    if (output && output->get(text) == simdjson::SUCCESS) {
      error = std::string(text);
    } else if (output) {
      error = simdjson::minify(*output);
    }
  }
  return TextBits::clip(error == "[]" ? std::string() : error, TextBits::kTextBytes);
}

void toolUsage(const F::Elem& line, const std::string& taskId, std::int64_t ms,
               const std::string& lineKey, IngestionBatch& batch) {
  const std::string name = TextBits::clip(F::str(line, "functionName"), 128);
  const auto params = F::get(line, "functionParams");
  // The top-level filepath wins; functionParams.filepath is used only when that is empty.
  std::string file = F::str(line, "filepath");
  if (file.empty()) {
    file = F::str(params, "filepath");
  }
  file = TextBits::clip(file, 1024);
  const std::string command = TextBits::firstLine(F::str(params, "command"), 500);
  SignalTracker signals(batch.task(taskId));
  // Both default to true, so a missing or non-boolean field is neither a rejection nor a failure;
  // only an explicit false counts.
  bool accepted = true;
  bool succeeded = true;
  const bool hasAccepted = line["accepted"].get(accepted) == simdjson::SUCCESS;
  const bool hasSucceeded = line["succeeded"].get(succeeded) == simdjson::SUCCESS;
  // Rejection is checked first, so a line with accepted false and succeeded false yields only
  // DIFF_REJECTED.
  if (hasAccepted && !accepted) {
    signals.failure();
    batch.putEvent(taskId, "reject:" + lineKey, EventMerge::KeepFirst,
                   event("DIFF_REJECTED", "Rejected by the user", ms, true,
                         OJson{{"tool", name}, {"file", file}, {"error", errorOf(line)}}));
  } else if (hasSucceeded && !succeeded) {
    signals.failure();
    const bool tests = ToolOutcome::isTestCommand(command);
    batch.putEvent(taskId, "fail:" + lineKey, EventMerge::KeepFirst,
                   tests ? event("TEST_FAIL", "Tests failed", ms, true,
                                 OJson{{"test", command}, {"error", errorOf(line)}})
                         : event("TOOL_ERROR", name.empty() ? "Failed" : name + " failed", ms, true,
                                 OJson{{"tool", name}, {"error", errorOf(line)}}));
  } else {
    signals.success();
    const std::string lower = TextBits::lower(name);
    // A substring test on the lower-cased name: "builtin_edit_existing_file" holds "edit" and
    // becomes an EDIT, while "read_file" still counts as a success but adds no event.
    if (TextBits::contains(lower, "edit") || TextBits::contains(lower, "create_new_file") ||
        TextBits::contains(lower, "replace") || TextBits::contains(lower, "write")) {
      batch.putEvent(taskId, "edit:" + lineKey, EventMerge::KeepFirst,
                     event("EDIT", file.empty() ? "Edit" : "Edited " + file, ms,
                           signals.editIsRetry(file), OJson{{"file", file}, {"tool", name}}));
    }
  }
}

void editOutcome(const F::Elem& line, const std::string& eventName, const std::string& taskId,
                 std::int64_t ms, const std::string& lineKey, IngestionBatch& batch) {
  bool accepted = false;
  // Without a boolean "accepted", the line adds no event and no signal, although parse has already
  // touched the task.
  if (line["accepted"].get(accepted) != simdjson::SUCCESS) {
    return;
  }
  const std::string file = TextBits::clip(F::str(line, "filepath"), 1024);
  const std::string model = TextBits::clip(F::str(line, "modelName"), 128);
  SignalTracker signals(batch.task(taskId));
  OJson payload{{"file", file}, {"tool", eventName}};
  if (!model.empty()) {
    payload["model"] = model;
  }
  if (!accepted) {
    signals.failure();
    batch.putEvent(taskId, "reject:" + lineKey, EventMerge::KeepFirst,
                   event("DIFF_REJECTED", "Rejected by the user", ms, true, std::move(payload)));
    return;
  }
  signals.success();
  batch.putEvent(taskId, "edit:" + lineKey, EventMerge::KeepFirst,
                 event("EDIT", file.empty() ? "Edit" : "Edited " + file, ms,
                       signals.editIsRetry(file), std::move(payload)));
}

} // namespace

void ContinueDevDataParser::parse(const SourceFile& file, std::string_view line,
                                  const std::string& lineKey, IngestionBatch& batch) {
  // One parser per thread, reused across lines; a parse error or a non-object line only counts as
  // malformed.
  thread_local simdjson::dom::parser parser;
  F::Elem parsed;
  if (parser.parse(line.data(), line.size()).get(parsed) != simdjson::SUCCESS ||
      !parsed.is_object()) {
    batch.countMalformed();
    return;
  }
  // Files are named after their event kind, so the stem ("toolUsage" from toolUsage.jsonl) stands
  // in for a missing eventName.
  const std::string stem = std::filesystem::path(file.path).stem().string();
  std::string eventName = F::str(parsed, "eventName");
  if (eventName.empty()) {
    eventName = stem;
  }
  if (eventName == "tokensGenerated" || eventName == "tokens_generated") {
    ContinueRequests::record(file, parsed, lineKey, batch);
    return;
  }
  for (const std::string_view unread : kUnread) {
    if (eventName == unread) {
      return;
    }
  }
  const bool known = eventName == "toolUsage" || eventName == "editOutcome" ||
                     eventName == "nextEditOutcome" || eventName == "chatInteraction";
  if (!known) {
    generic_.parse(file, line, lineKey, batch);
    return;
  }
  // A record without a readable timestamp is dated by its file's modification time.
  const std::int64_t ms = F::instant(F::get(parsed, "timestamp")).value_or(file.modifiedMs);
  if (eventName == "chatInteraction") {
    const std::string session = TextBits::clip(F::str(parsed, "sessionId"), 128);
    if (!session.empty()) {
      // The session's task is touched only when a session id exists; no event is added here.
      batch.touch("CONTINUE:" + session, ms);
    }
    return;
  }
  // One task per file: collector id and stem, with the stem clipped to 128 bytes.
  const std::string taskId = file.collectorId + ":" + TextBits::clip(stem, 128);
  // A line already seen for this task returns before the task is touched or any event is added.
  if (!batch.firstSighting(taskId, lineKey)) {
    return;
  }
  batch.touch(taskId, ms);
  if (eventName == "toolUsage") {
    toolUsage(parsed, taskId, ms, lineKey, batch);
  } else {
    editOutcome(parsed, eventName, taskId, ms, lineKey, batch);
  }
}

} // namespace manager::collectors
