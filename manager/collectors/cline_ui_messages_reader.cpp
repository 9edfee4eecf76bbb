/*
 * Turns the extension's array of UI messages for one task into events and status signals in an
 * IngestionBatch. read walks the dated messages in array order and skips streaming partials, and
 * message dispatches on the say or ask kind to helpers that record usage, edits, failures,
 * retries, compaction and turn starts. State carried between messages lets a later message settle
 * an earlier one: ask_ holds a call waiting for approval, command_ the last shell command, and
 * request_ the current request and its retries. Signals build up in scratch_ and are copied to the
 * task's progress only after the whole array is read.
 */
#include "manager/collectors/cline_ui_messages_reader.h"

#include "manager/collectors/json_fields.h"
#include "manager/collectors/session_start.h"
#include "manager/collectors/signal_tracker.h"
#include "manager/collectors/text_bits.h"
#include "manager/collectors/tool_outcome.h"
#include "manager/collectors/turn_tool_count.h"

namespace manager::collectors {

namespace {

using OJson = nlohmann::ordered_json;
using F = SimdjsonFields;

constexpr std::size_t kCommandBytes = 500;
// Pointer to JsonFields::event, so every event record below is built by calling event(type,
// summary, ms, flag, payload) directly.
constexpr auto* event = &JsonFields::event;

// What the extension sends back to the model when the person refuses a call.
constexpr std::string_view kDenied = "The user denied this operation";
// The environment details of every request name the working folder.
constexpr std::string_view kCwdOpen = "# Current Working Directory (";
// apiRequest takes the folder as the text between these two markers, e.g. "# Current Working
// Directory (/p) Files" gives "/p".
constexpr std::string_view kCwdClose = ") Files";

// Event keys are a kind plus the ts of the message they stem from, e.g. key("edit", 1700) is
// "edit:1700", so a reread of the rewritten file reaches the same key and putEvent merges rather
// than adding a second event.
std::string key(const char* kind, std::int64_t ms) {
  return std::string(kind) + ":" + std::to_string(ms);
}

// A command that needs approval carries a marker at its end.
std::string commandText(const std::string& text) {
  std::string command = text;
  // Strips the 7-character marker before keeping the first line, e.g. "make testREQ_APP" becomes
  // "make test"; text without the marker is kept whole.
  if (command.ends_with("REQ_APP")) {
    command.resize(command.size() - 7);
  }
  return TextBits::firstLine(command, kCommandBytes);
}

} // namespace

// taskId_ is declared before turn_, so it already holds the moved-in id when turn_ is built from
// it.
ClineUiMessagesReader::ClineUiMessagesReader(std::string taskId, IngestionBatch& batch)
    : taskId_(std::move(taskId)), batch_(batch), turn_(batch, taskId_) {}

void ClineUiMessagesReader::read(const simdjson::dom::array& messages) {
  for (const Elem msg : messages) {
    // Entries without a usable ts are skipped entirely and leave first_ unchanged, so the first
    // dated message is still treated as the first.
    const std::optional<std::int64_t> ms = F::instant(F::get(msg, "ts"));
    if (!ms) {
      continue; // not a message of this format
    }
    batch_.touch(taskId_, *ms);
    // A partial message only keeps the turn open and is not dispatched; its events come from a
    // later read that sees it complete under the same ts.
    if (F::flag(msg, "partial")) {
      scratch_.turnOpen = true; // still being streamed
      first_ = false;
      continue;
    }
    message(msg, *ms);
    first_ = false;
  }
  // Flushed once, after every message, so the tool tally of the last turn started reaches the
  // batch.
  turn_.flush();
  // Only openFailure and turnOpen are copied to the task's progress, and they reflect the array as
  // of its last message.
  TaskProgress& progress = batch_.task(taskId_);
  progress.openFailure = scratch_.openFailure;
  progress.turnOpen = scratch_.turnOpen;
}

void ClineUiMessagesReader::message(const Elem& msg, std::int64_t ms) {
  const std::string type = F::str(msg, "type");
  // Any type other than "say" takes its kind from "ask", but only a type of exactly "ask" sets
  // asked.
  const std::string what = type == "say" ? F::str(msg, "say") : F::str(msg, "ask");
  const bool asked = type == "ask";
  const std::string text = F::str(msg, "text");
  // Runs on every complete message before the dispatch, whatever its kind.
  truncation(msg, ms);
  // Any other message ends the last command, so output arriving after it has no command_.text and
  // commandOutput ignores it.
  if (what != "command_output") {
    command_ = Command{};
  }
  // The tracker writes into scratch_, so success and failure signals pile up across the whole
  // array.
  SignalTracker signals(scratch_);
  // Versions before the "task" message wrote the person's request as the
  // task's first message, a "text" like the model's own texts after it.
  if (what == "task" || (first_ && type == "say" && what == "text")) {
    SessionStart::record(batch_, taskId_, ms, text);
    const std::string title = TextBits::firstLine(text, TextBits::kTitleBytes);
    // An empty first line sets no title, so a title already recorded for the task is kept.
    if (!title.empty()) {
      batch_.facts(taskId_).title = title;
    }
    startTurn(ms);
  } else if (what == "user_feedback") {
    startTurn(ms);
  } else if (what == "api_req_started") {
    apiRequest(msg, ms, text);
  } else if (what == "subagent_usage") {
    subagentUsage(msg, ms, text);
  } else if (what == "tool") {
    tool(ms, text, asked);
  } else if (what == "command") {
    // A command fills both the command whose output follows and the pending ask, so the next
    // request can report its denial as execute_command unless output clears the ask first.
    command_ = Command{ms, commandText(text), false};
    ask_ = Ask{asked, "execute_command", {}};
    // Not asked means it ran without approval, so it counts as a success at once.
    if (!asked) {
      signals.success();
    }
    turn_.command();
  } else if (what == "command_output") {
    commandOutput(ms, text);
  } else if (what == "error" || what == "clineignore_error") {
    // Blamed on the tool of the last ask, which is empty when no tool or command message came
    // before.
    failed("TOOL_ERROR", key("error", ms), ms, "Tool call failed",
           OJson{{"tool", ask_.tool}, {"error", TextBits::clip(text, TextBits::kTextBytes)}});
  } else if (what == "diff_error") {
    // The file's path; some versions write a whole error message instead.
    const bool path = text.find('\n') == std::string::npos;
    // Single-line text is taken as the path, e.g. "src/a.c" gives the error "the edit did not
    // apply to src/a.c"; multi-line text goes into error and file stays empty.
    const std::string file = path ? TextBits::clip(text, 1024) : std::string();
    failed("TOOL_ERROR", key("differror", ms), ms, "Edit did not apply",
           OJson{{"tool", "diff"},
                 {"file", file},
                 {"error", path ? "the edit did not apply to " + file
                                : TextBits::clip(text, TextBits::kTextBytes)}});
  } else if (what == "mistake_limit_reached") {
    failed("TOOL_ERROR", key("mistakes", ms), ms, "Mistake limit reached",
           OJson{{"tool", ""}, {"error", TextBits::clip(text, TextBits::kTextBytes)}});
    // Reaching the limit also marks the turn closed.
    scratch_.turnOpen = false;
  } else if (what == "command_permission_denied") {
    // Filed under DIFF_REJECTED, the same type apiRequest uses for a denied call.
    failed(
        "DIFF_REJECTED", key("denied", ms), ms, "Command denied",
        OJson{{"tool", "execute_command"}, {"error", TextBits::clip(text, TextBits::kTextBytes)}});
  } else if (what == "api_req_retried") {
    // resent is true only here, so only an actual resend adds to the attempts; an announcement
    // does not.
    retried(ms, true);
  } else if (what == "error_retry") {
    // `{attempt, maxAttempts, delaySeconds}` announces an automatic retry;
    // with `failed` the retries ran out, and api_req_failed follows.
    Elem info;
    const bool parsed = inner_.parse(text).get(info) == simdjson::SUCCESS && info.is_object();
    // Text that does not parse as an object still counts as a retry; only a parsed object with
    // failed set is left to the api_req_failed message.
    if (!parsed || !F::flag(info, "failed")) {
      retried(ms, false);
    }
  } else if (what == "api_req_failed") {
    requestFailed(ms, text);
  } else if (what == "compaction") {
    compaction(ms, text);
  } else if (what == "condense" || what == "summarize_task") {
    // The model's own summary of the task so far, proposed for approval.
    batch_.putEvent(
        taskId_, key("compact", ms), EventMerge::KeepFirst,
        event("COMPACTION", "Context compacted", ms, false,
              OJson{{"trigger", what}, {"summary", TextBits::clip(text, TextBits::kTextBytes)}}));
  } else if (what == "completion_result") {
    // Completion is a success and closes the turn, even one a retry had reopened.
    signals.success();
    scratch_.turnOpen = false;
  } else if (asked && (what == "followup" || what == "plan_mode_respond" || what == "resume_task" ||
                       what == "resume_completed_task")) {
    scratch_.turnOpen = false; // waiting for the person
  }
}

void ClineUiMessagesReader::apiRequest(const Elem& msg, std::int64_t ms, const std::string& text) {
  Elem info;
  // Text that is not a JSON object yields nothing: no folder, no denial check and no usage.
  if (inner_.parse(text).get(info) != simdjson::SUCCESS || !info.is_object()) {
    return;
  }
  const std::string request = F::str(info, "request");
  // Only the first request holding a well-formed folder is used; cwdFound_ then stops the search
  // for the rest of this reader's life.
  if (!cwdFound_) {
    const std::size_t open = request.find(kCwdOpen);
    const std::size_t close =
        open == std::string::npos ? std::string::npos : request.find(kCwdClose, open);
    // With the 29-byte open marker at 0 and the close marker at 31, the length is 31 - 0 - 29 = 2;
    // lengths of 4096 or more are rejected, as are empty or multi-line captures.
    if (close != std::string::npos && close - open - kCwdOpen.size() < 4096) {
      const std::string cwd =
          request.substr(open + kCwdOpen.size(), close - open - kCwdOpen.size());
      if (!cwd.empty() && cwd.find('\n') == std::string::npos) {
        batch_.facts(taskId_).projectRoot = cwd;
        batch_.facts(taskId_).repoName = TextBits::baseName(cwd);
        cwdFound_ = true;
      }
    }
  }
  // The request answers the calls that waited for approval.
  if (request.find(kDenied) != std::string::npos) {
    failed("DIFF_REJECTED", key("reject", ms), ms, "Rejected by the user",
           OJson{{"tool", ask_.tool}, {"file", ask_.file}, {"error", std::string(kDenied) + "."}});
  } else if (ask_.pending) {
    SignalTracker(scratch_).success();
  }
  // The ask is settled either way, so a later request cannot judge it again.
  ask_ = Ask{};
  scratch_.turnOpen = true;
  usage(msg, ms, info, false);
  // A new ts starts a fresh request record; the same ts, a message rewritten as it streams, keeps
  // its retry count and error.
  if (request_.ms != ms) {
    request_ = Request{ms, 0, 0, false, {}};
  }

  const std::string cancel = F::str(info, "cancelReason");
  if (cancel == "user_cancelled") {
    // A cancellation by the person leaves a failure open and closes the turn.
    scratch_.openFailure = true;
    scratch_.turnOpen = false;
    batch_.putEvent(taskId_, key("interrupt", ms), EventMerge::KeepFirst,
                    event("INTERRUPTED", "Interrupted by the user", ms, false, OJson::object()));
  } else if (cancel == "streaming_failed" || cancel == "retries_exhausted") {
    scratch_.openFailure = true;
    std::string error = F::str(info, "streamingFailedMessage");
    // Falls back to the reason itself, e.g. "retries_exhausted", so the error is never empty when
    // the message text is missing.
    request_.error = TextBits::clip(error.empty() ? cancel : error, TextBits::kTextBytes);
    batch_.putEvent(taskId_, key("apierr", ms), EventMerge::KeepFirst,
                    event("API_ERROR", "API error", ms, false,
                          OJson{{"error", TextBits::clip(error.empty() ? cancel : error,
                                                         TextBits::kTextBytes)}}));
  }
}

void ClineUiMessagesReader::subagentUsage(const Elem& msg, std::int64_t ms,
                                          const std::string& text) {
  Elem info;
  // Written just like a request's usage and under the same "usage" key kind, but marked as a side
  // chain; unparsable text adds nothing.
  if (inner_.parse(text).get(info) == simdjson::SUCCESS && info.is_object()) {
    usage(msg, ms, info, true);
  }
}

void ClineUiMessagesReader::usage(const Elem& msg, std::int64_t ms, const Elem& info,
                                  bool subagent) {
  const std::int64_t in = F::amount(info, "tokensIn");
  const std::int64_t out = F::amount(info, "tokensOut");
  const std::int64_t cacheWrite = F::amount(info, "cacheWrites");
  const std::int64_t cacheRead = F::amount(info, "cacheReads");
  // When the four counts sum to zero no event is written.
  if (in + out + cacheWrite + cacheRead > 0) {
    OJson payload{{"model", modelAt(msg, ms)},
                  {"inputTokens", in},
                  {"outputTokens", out},
                  {"cacheWriteTokens", cacheWrite},
                  {"cacheReadTokens", cacheRead}};
    // Cline's own figure; 0 is also what it writes for a model whose price
    // it does not know, so only a positive figure counts as one.
    double cost = 0;
    const bool costed = info["cost"].get(cost) == simdjson::SUCCESS && cost > 0;
    if (costed) {
      payload["costUsd"] = cost;
    }
    if (subagent) {
      payload["sidechain"] = true;
    }
    store::EventRecord record = event("TOKEN_USAGE", "Token usage", ms, false, std::move(payload));
    // A positive cost goes both into the payload and onto the record's agentCostUsd.
    if (costed) {
      record.agentCostUsd = cost;
    }
    // Counts fill in as the response streams: the latest version counts.
    batch_.putEvent(taskId_, key("usage", ms), EventMerge::Replace, std::move(record));
  }
}

void ClineUiMessagesReader::tool(std::int64_t ms, const std::string& text, bool asked) {
  Elem info;
  // Unparsable text records nothing and leaves the previous ask_ in place.
  if (inner_.parse(text).get(info) != simdjson::SUCCESS || !info.is_object()) {
    return;
  }
  const std::string name = TextBits::clip(F::str(info, "tool"), 128);
  const std::string file = TextBits::clip(F::str(info, "path"), 1024);
  // Recorded whether asked or not; only an asked call stays pending for the next request to
  // settle.
  ask_ = Ask{asked, name, file};
  SignalTracker signals(scratch_);
  if (!asked) {
    signals.success(); // approved without asking, and done
  }
  // Only these three tool names make edit events; an empty path gives the summary "Edit".
  if (name == "editedExistingFile" || name == "newFileCreated" || name == "fileDeleted") {
    batch_.putEvent(taskId_, key("edit", ms), EventMerge::KeepFirst,
                    event("EDIT", file.empty() ? "Edit" : "Edited " + file, ms,
                          signals.editIsRetry(file), OJson{{"file", file}, {"tool", name}}));
  } else if (name == "readFile") {
    turn_.read();
  }
}

void ClineUiMessagesReader::commandOutput(std::int64_t ms, const std::string& text) {
  ask_.pending = false; // it ran: its output, not the next request, tells how it went
  // A command reports a test failure at most once; output with no command, cleared by any other
  // message, is ignored.
  if (command_.reported || command_.text.empty()) {
    return;
  }
  if (ToolOutcome::isTestCommand(command_.text) && ToolOutcome::reportsTestFailure(text)) {
    command_.reported = true;
    // Keyed by the command's ts, not the output's, so several output messages of one command map
    // to one TEST_FAIL event.
    failed("TEST_FAIL", key("testfail", command_.ms), ms, "Tests failed",
           OJson{{"test", command_.text}, {"error", TextBits::clip(text, TextBits::kTextBytes)}});
  } else {
    SignalTracker(scratch_).success();
  }
}

void ClineUiMessagesReader::compaction(std::int64_t ms, const std::string& text) {
  Elem info;
  if (inner_.parse(text).get(info) != simdjson::SUCCESS || !info.is_object()) {
    return;
  }
  const std::string status = F::str(info, "status");
  // A missing status counts as completed.
  if (!status.empty() && status != "completed") {
    return; // started, skipped, failed or cancelled: nothing was compacted (yet)
  }
  // Replace lets a rewrite of the message with its final token counts win, unlike the KeepFirst of
  // condense under the same key kind.
  batch_.putEvent(taskId_, key("compact", ms), EventMerge::Replace,
                  event("COMPACTION", "Context compacted", ms, false,
                        OJson{{"trigger", TextBits::clip(F::str(info, "mode"), 32)},
                              {"preTokens", F::amount(info, "tokensBefore")},
                              {"postTokens", F::amount(info, "tokensAfter")}}));
}

void ClineUiMessagesReader::truncation(const Elem& msg, std::int64_t ms) {
  // The extension marks the request after which it dropped older messages
  // from the model's context with the range it dropped.
  const auto range = F::get(msg, "conversationHistoryDeletedRange");
  simdjson::dom::array bounds;
  // Needs exactly two bounds, and both must read as integers.
  if (!range || range->get(bounds) != simdjson::SUCCESS || bounds.size() != 2) {
    return;
  }
  std::int64_t first = 0;
  std::int64_t last = 0;
  if (bounds.at(0).get(first) != simdjson::SUCCESS || bounds.at(1).get(last) != simdjson::SUCCESS) {
    return;
  }
  // The range is kept as "first-last", e.g. [2, 9] gives "2-9"; a message repeating the range last
  // seen is skipped, so only a change makes an event.
  const std::string now = std::to_string(first) + "-" + std::to_string(last);
  if (now == deletedRange_) {
    return;
  }
  deletedRange_ = now;
  batch_.putEvent(taskId_, key("truncate", ms), EventMerge::KeepFirst,
                  event("COMPACTION", "Context truncated", ms, false,
                        OJson{{"trigger", "truncation"}, {"deletedRange", OJson{first, last}}}));
}

void ClineUiMessagesReader::failed(const char* type, const std::string& eventKey, std::int64_t ms,
                                   std::string summary, OJson payload) {
  ask_.pending = false; // the call's outcome is known: it failed
  // Every failure, whatever its type, adds one failure signal.
  SignalTracker(scratch_).failure();
  batch_.putEvent(taskId_, eventKey, EventMerge::KeepFirst,
                  event(type, std::move(summary), ms, true, std::move(payload)));
}

void ClineUiMessagesReader::retried(std::int64_t ms, bool resent) {
  // Every message of one request's retries rewrites the same event: the
  // request counts as one retry, with the times it was sent again so far.
  if (request_.retriedMs == 0) {
    request_.retriedMs = ms;
    SignalTracker(scratch_).failure();
  }
  if (resent) {
    ++request_.attempts;
  }
  // A failure stays open and the turn is open again, whichever retry message this is.
  scratch_.openFailure = true;
  scratch_.turnOpen = true; // the request goes out again
  putRetry();
}

void ClineUiMessagesReader::requestFailed(std::int64_t ms, const std::string& text) {
  const std::string error = TextBits::clip(text, TextBits::kTextBytes);
  scratch_.openFailure = true;
  // Sets failed and the error on the request so the retry event below carries them.
  scratch_.turnOpen = false; // Cline asks the person whether to try again
  batch_.putEvent(taskId_, key("apierr", ms), EventMerge::KeepFirst,
                  event("API_ERROR", "API error", ms, false, OJson{{"error", error}}));
  request_.failed = true;
  request_.error = error;
  // The retry event is rewritten only when retries were seen; a failure with none leaves just the
  // API_ERROR event.
  if (request_.retriedMs != 0) {
    putRetry();
  }
}

void ClineUiMessagesReader::putRetry() {
  // Keyed by the request's ts so all its retries share one event; before any api_req_started, the
  // first retry's time is used instead, and the event is always dated at that first retry.
  const std::string keyed = key("retry", request_.ms == 0 ? request_.retriedMs : request_.ms);
  batch_.putEvent(taskId_, keyed, EventMerge::Replace,
                  event("API_ERROR", "API request retried", request_.retriedMs, true,
                        OJson{{"error", request_.error},
                              {"attempts", request_.attempts},
                              {"failed", request_.failed}}));
}

void ClineUiMessagesReader::startTurn(std::int64_t ms) {
  // Each turn's tool tally is keyed by the ts of the message that began it.
  turn_.start(key("tools", ms), ms);
  scratch_.turnOpen = true;
}

std::string ClineUiMessagesReader::modelAt(const Elem& msg, std::int64_t ms) const {
  // Newer versions name the model on the message; else the task's metadata
  // says which model was in use from when.
  const std::string own = F::str(F::get(msg, "modelInfo"), "modelId");
  if (!own.empty()) {
    return TextBits::clip(own, 128);
  }
  // The metadata's "models" list holds [startMs, modelId] pairs; the scan keeps the last pair in
  // list order that starts at or before ms, or the first valid pair if none does, e.g.
  // [[0,"a"],[500,"b"]] gives "b" at 700 and "a" at 300.
  const nlohmann::json& state = batch_.task(taskId_).state;
  const auto models = state.find("models");
  std::string model;
  if (models != state.end() && models->is_array()) {
    for (const nlohmann::json& entry : *models) {
      if (entry.is_array() && entry.size() == 2 && entry[0].is_number_integer() &&
          entry[1].is_string() && (model.empty() || entry[0].get<std::int64_t>() <= ms)) {
        model = entry[1].get<std::string>();
      }
    }
  }
  // With no model on the message and no valid pair, usage is filed under "unknown".
  return model.empty() ? std::string("unknown") : model;
}

} // namespace manager::collectors
