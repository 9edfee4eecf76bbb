/*
 * Turns one JSONL line from a log with no parser of its own into task progress and events in an
 * IngestionBatch. A line is first checked for nesting depth, then parsed (once more after UTF-8
 * repair), and its fields are found by trying lists of common names through pick(). The session
 * id, or else the file's stem, joined to the collector id names the task. A line whose key the
 * batch has already sighted is dropped before anything is touched. The remaining fields then
 * become usage, start, failure, edit, end and compaction events.
 */
#include "manager/collectors/generic_jsonl_parser.h"

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"
#include "manager/collectors/signal_tracker.h"
#include "manager/collectors/text_bits.h"
#include "manager/util/timestamps.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <simdjson.h>

namespace manager::collectors {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Lines nested deeper than this are counted as malformed and never handed to the JSON parser.
constexpr int kMaxDepth = 128;

// The first of `keys` that `obj` holds with a non-null value.
const Json* pick(const Json& obj, std::initializer_list<const char*> keys) {
  // A non-object (array, string, number) has no keys, so every lookup on it answers null. Key
  // order sets priority: with {"sessionId":null,"session_id":"a"} the null is skipped and "a" is
  // picked.
  if (!obj.is_object()) {
    return nullptr;
  }
  for (const char* key : keys) {
    const auto it = obj.find(key);
    if (it != obj.end() && !it->is_null()) {
      return &*it;
    }
  }
  return nullptr;
}

// Only a string value counts: a number under a matching key gives "" rather than its digits. The
// text is clipped to `max` bytes.
std::string text(const Json& obj, std::initializer_list<const char*> keys, std::size_t max) {
  const Json* v = pick(obj, keys);
  return v != nullptr && v->is_string() ? TextBits::clip(v->get_ref<const std::string&>(), max)
                                        : std::string();
}

std::int64_t tokens(const Json& obj, std::initializer_list<const char*> keys) {
  const Json* v = pick(obj, keys);
  if (v == nullptr || !v->is_number()) {
    return 0;
  }
  // Read as a double, so 12.7 truncates to 12. Zero, negatives and anything at or above 1e15 give
  // 0, which keeps the cast inside int64.
  const double d = v->get<double>();
  return d > 0 && d < 1e15 ? static_cast<std::int64_t>(d) : 0;
}

constexpr auto* event = &JsonFields::event;

// Only an explicit boolean false: a missing key, a null or the string "false" is not false.
bool isFalse(const Json* v) {
  return v != nullptr && v->is_boolean() && !v->get<bool>();
}

// Four signs are tried in turn: a true is_error/isError, a false succeeded/success, a status or
// level of error/errored/failed/failure in any case, or a non-empty error text, any error object
// or a true error. An empty error string or a false error does not count.
bool isErrorFlag(const Json& line) {
  const Json* flag = pick(line, {"is_error", "isError"});
  if (flag != nullptr && flag->is_boolean() && flag->get<bool>()) {
    return true;
  }
  if (isFalse(pick(line, {"succeeded", "success"}))) {
    return true;
  }
  const std::string status = TextBits::lower(text(line, {"status", "level"}, 32));
  if (status == "error" || status == "errored" || status == "failed" || status == "failure") {
    return true;
  }
  const Json* error = pick(line, {"error", "exception"});
  return error != nullptr && ((error->is_string() && !error->get<std::string>().empty()) ||
                              error->is_object() || (error->is_boolean() && error->get<bool>()));
}

std::string errorText(const Json& line) {
  // Falls back to "output" and "message" when there is no error field. A non-string value is
  // written out as its JSON text, and the result is clipped to kTextBytes.
  const Json* error = pick(line, {"error", "exception", "output", "message"});
  if (error == nullptr) {
    return {};
  }
  return TextBits::clip(error->is_string() ? error->get<std::string>() : error->dump(),
                        TextBits::kTextBytes);
}

} // namespace

std::optional<std::int64_t> GenericJsonlParser::timeOf(const Json& value) {
  if (value.is_string()) {
    return util::Timestamps::parse(value.get_ref<const std::string&>());
  }
  // Numbers are told apart by size. Above 1e11 and below 1e14 they are taken as milliseconds.
  // Above 1e8 and below 1e11 they are taken as seconds, so 1.7e9 becomes 1.7e12 ms. Exactly 1e11,
  // and anything outside both ranges, gives nullopt.
  if (value.is_number()) {
    const double n = value.get<double>();
    if (n > 1e11 && n < 1e14) {
      return static_cast<std::int64_t>(n); // milliseconds
    }
    if (n > 1e8 && n < 1e11) {
      return static_cast<std::int64_t>(std::llround(n * 1000)); // seconds
    }
  }
  return std::nullopt;
}

void GenericJsonlParser::parse(const SourceFile& file, std::string_view line,
                               const std::string& lineKey, IngestionBatch& batch) {
  if (!TextBits::nestingWithin(line, kMaxDepth)) {
    batch.countMalformed();
    return;
  }
  // The `false` argument makes a bad line come back discarded instead of throwing. A repair is
  // tried only when the bytes are not valid UTF-8; a plain syntax error in valid UTF-8 is not
  // retried.
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() && !simdjson::validate_utf8(line.data(), line.size())) {
    // A stray byte in a text must not cost the line's numbers.
    j = Json::parse(TextBits::repairUtf8(line), nullptr, false);
  }
  if (j.is_discarded() || !j.is_object()) {
    batch.countMalformed();
    return;
  }
  std::string session = text(j,
                             {"sessionId", "session_id", "conversationId", "conversation_id",
                              "trajectory_id", "taskId", "task_id"},
                             128);
  // With no session field the file's stem is used, e.g. "/logs/run-42.jsonl" gives "run-42", so
  // the whole file becomes one task.
  if (session.empty()) {
    session = std::filesystem::path(file.path).stem().string();
  }
  // The collector id prefix keeps equal session ids from different collectors apart. firstSighting
  // answers false for a line key already applied, and such a line changes nothing.
  const std::string taskId = file.collectorId + ":" + session;
  if (!batch.firstSighting(taskId, lineKey)) {
    return;
  }
  const Json* when = pick(j, {"timestamp", "time", "ts", "createdAt", "created_at", "date"});
  std::optional<std::int64_t> parsed = when != nullptr ? timeOf(*when) : std::nullopt;
  // A missing or unparseable time falls back to the file's modification time, so every event of
  // such a line carries that instant.
  const std::int64_t ms = parsed.value_or(file.modifiedMs);
  batch.touch(taskId, ms);
  TaskProgress& progress = batch.task(taskId);
  SignalTracker signals(progress);

  const Json* message = pick(j, {"message"});
  // Chat-shaped lines nest role, content, model and usage under "message"; otherwise the line
  // itself is the body. A top-level model wins over the body's.
  const Json& body = message != nullptr && message->is_object() ? *message : j;
  std::string model = text(j, {"model", "modelName", "model_id", "modelId", "main_model"}, 128);
  if (model.empty()) {
    model = text(body, {"model", "modelName"}, 128);
  }
  const Json* usageObj = pick(body, {"usage", "metrics", "token_usage"});
  // Without a usage object, token fields are looked for flat on the line.
  const Json& usage = usageObj != nullptr && usageObj->is_object() ? *usageObj : j;
  const std::int64_t in =
      tokens(usage, {"input_tokens", "prompt_tokens", "inputTokens", "promptTokens", "tokensIn"});
  const std::int64_t out = tokens(usage, {"output_tokens", "completion_tokens", "outputTokens",
                                          "completionTokens", "generatedTokens", "tokensOut"});
  const std::int64_t cacheWrite =
      tokens(usage, {"cache_creation_input_tokens", "cacheWriteTokens", "cacheWrites"});
  const std::int64_t cacheRead =
      tokens(usage, {"cache_read_input_tokens", "cacheReadTokens", "cacheReads"});
  // Only a line with some positive count yields TOKEN_USAGE, keyed by its line and kept first. A
  // missing model is recorded as "unknown".
  if (in + out + cacheWrite + cacheRead > 0) {
    OJson payload{{"model", model.empty() ? std::string("unknown") : model},
                  {"inputTokens", in},
                  {"outputTokens", out},
                  {"cacheWriteTokens", cacheWrite},
                  {"cacheReadTokens", cacheRead}};
    // An API-shaped usage may say which cache writes last an hour (they cost more).
    if (const Json* lifetimes = pick(usage, {"cache_creation"});
        lifetimes != nullptr && lifetimes->is_object()) {
      // The one-hour share is capped at the cache writes: 500 hour tokens against 300 writes
      // records 300.
      if (const std::int64_t hour = tokens(*lifetimes, {"ephemeral_1h_input_tokens"}); hour > 0) {
        payload["cacheWrite1hTokens"] = std::min(hour, cacheWrite);
      }
    }
    batch.putEvent(taskId, "usage:" + lineKey, EventMerge::KeepFirst,
                   event("TOKEN_USAGE", "Token usage", ms, false, std::move(payload)));
  }

  const std::string role = text(body, {"role"}, 32);
  const std::string kind =
      TextBits::lower(text(j, {"type", "event", "eventName", "kind", "hook_event_name"}, 64));
  const std::string tool =
      text(j, {"tool", "toolName", "tool_name", "functionName", "function_name"}, 128);
  const std::string toolLower = TextBits::lower(tool);
  const std::string filePath = text(j, {"file", "filepath", "file_path", "filePath", "path"}, 1024);

  // The "titled" flag lives in the persisted parser state, so only the first user line with a
  // prompt sets the title (its first line, up to 200 bytes). That line also opens the turn and
  // writes the start event under the fixed key "start".
  if (role == "user" && !progress.state.contains("titled")) {
    std::string prompt = text(body, {"content", "text", "prompt"}, 2000);
    if (prompt.empty()) {
      prompt = text(j, {"prompt"}, 2000);
    }
    if (!prompt.empty()) {
      progress.state["titled"] = true;
      progress.turnOpen = true;
      batch.facts(taskId).title = TextBits::firstLine(prompt, 200);
      batch.putEvent(
          taskId, "start", EventMerge::Replace,
          event("SESSION_START", "Session started", ms, false, OJson{{"initialQuery", prompt}}));
    }
  }
  // The base name of the working folder becomes the repo name, e.g. "/work/proj" gives "proj".
  const std::string cwd = text(j, {"cwd", "workspaceDirectory", "workspace_root"}, 4096);
  if (!cwd.empty()) {
    batch.facts(taskId).projectRoot = cwd;
    batch.facts(taskId).repoName = TextBits::baseName(cwd);
  }

  // The branches exclude each other. An explicit accepted:false is a rejection, otherwise an error
  // flag is a failure, and only an unflagged line that names a tool counts as a success.
  if (isFalse(pick(j, {"accepted"}))) {
    signals.failure();
    batch.putEvent(taskId, "reject:" + lineKey, EventMerge::KeepFirst,
                   event("DIFF_REJECTED", "Rejected by the user", ms, true,
                         OJson{{"tool", tool}, {"error", errorText(j)}}));
  } else if (isErrorFlag(j)) {
    signals.failure();
    // The failure is filed as a test failure when "test" appears in the lower-cased tool name or
    // kind.
    const bool test = TextBits::contains(toolLower, "test") || TextBits::contains(kind, "test");
    batch.putEvent(taskId, "fail:" + lineKey, EventMerge::KeepFirst,
                   test ? event("TEST_FAIL", "Tests failed", ms, true,
                                OJson{{"test", tool}, {"error", errorText(j)}})
                        : event("TOOL_ERROR", tool.empty() ? "Failed" : tool + " failed", ms, true,
                                OJson{{"tool", tool}, {"error", errorText(j)}}));
  } else if (!tool.empty()) {
    signals.success();
    // Edits are spotted by substrings of the tool name or kind. The retry flag on the event comes
    // from signals.editIsRetry for that file.
    const bool edits = TextBits::contains(toolLower, "edit") ||
                       TextBits::contains(toolLower, "write") || TextBits::contains(kind, "edit") ||
                       TextBits::contains(kind, "write_code");
    if (edits) {
      batch.putEvent(taskId, "edit:" + lineKey, EventMerge::KeepFirst,
                     event("EDIT", filePath.empty() ? "Edit" : "Edited " + filePath, ms,
                           signals.editIsRetry(filePath),
                           OJson{{"file", filePath}, {"tool", tool}}));
    }
  }
  // The fixed key "end" with Replace means a later end line moves the one SESSION_END event rather
  // than adding a second.
  if (kind == "session_end" || kind == "sessionend" || kind == "session.end") {
    progress.explicitEnd = true;
    batch.putEvent(taskId, "end", EventMerge::Replace,
                   event("SESSION_END", "Session ended", ms, false, OJson::object()));
  } else if (progress.explicitEnd) {
    progress.explicitEnd = false; // the session went on
  }
  // Each compaction line gets its own event, keyed by its line, with the line's summary if it has
  // one.
  if (kind == "compaction" || kind == "precompact" || kind == "summarization") {
    batch.putEvent(taskId, "compact:" + lineKey, EventMerge::KeepFirst,
                   event("COMPACTION", "Context compacted", ms, false,
                         OJson{{"summary", text(j, {"summary"}, TextBits::kTextBytes)}}));
  }
}

} // namespace manager::collectors
