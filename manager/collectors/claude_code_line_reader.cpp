/*
 * Reads one parsed line of a Claude Code session log into its task's events and state in an
 * IngestionBatch; a reader is made per line and read() picks the handler by "type". What must last
 * across lines lives in the task's progress state: the start time, working folder, where the title
 * came from, the first prompt, tool calls still waiting for results, per-turn tool counts and the
 * last compaction. Assistant lines give token usage, tool calls and whether the turn stays open;
 * user lines give tool results, matched to the waiting calls by id, prompts, interruptions and
 * compaction summaries. System lines mark compactions and turn ends.
 */
#include "manager/collectors/claude_code_line_reader.h"

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"
#include "manager/collectors/signal_tracker.h"
#include "manager/collectors/text_bits.h"
#include "manager/collectors/tool_outcome.h"

#include <algorithm>
#include <limits>

namespace manager::collectors {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;
using F = SimdjsonFields;

// The most waiting tool calls, or sub-agent turns, kept; at this many the whole map is emptied.
constexpr std::size_t kMaxPending = 512;

constexpr auto* event = &JsonFields::event;

// Harness text on user lines that no human typed.
bool isHarnessText(std::string_view text) {
  // Empty text counts too, so an empty user message is never taken as a prompt.
  return text.starts_with("<command-") || text.starts_with("<local-command") ||
         text.starts_with("<system-reminder") || text.starts_with("Caveat:") ||
         text.starts_with("<bash-") || text.empty();
}

} // namespace

// progress_ and state_ are references into the batch's task, so every change lands in the batch
// directly.
ClaudeCodeLineReader::ClaudeCodeLineReader(const std::string& taskId, const Elem& line,
                                           std::int64_t ms, IngestionBatch& batch)
    : taskId_(taskId), line_(line), ms_(ms), batch_(batch), progress_(batch.task(taskId)),
      state_(progress_.state) {}

void ClaudeCodeLineReader::read() {
  const std::string type = F::str(line_, "type");
  // Summary lines skip learnContext, so they set neither working folder, branch nor start time.
  if (type == "summary") {
    summary();
    return;
  }
  learnContext();
  if (type == "assistant") {
    assistant();
  } else if (type == "user") {
    user();
  } else if (type == "system") {
    system();
  }
}

void ClaudeCodeLineReader::summary() {
  // A summary titles the task only until a prompt has; a later summary replaces an earlier
  // summary's title.
  if (state_.value("titleFrom", "") != "prompt") {
    const std::string summary =
        TextBits::firstLine(F::str(line_, "summary"), TextBits::kTitleBytes);
    if (!summary.empty()) {
      batch_.facts(taskId_).title = summary;
      state_["titleFrom"] = "summary";
    }
  }
}

void ClaudeCodeLineReader::learnContext() {
  const bool sidechain = F::flag(line_, "isSidechain");
  const std::string cwd = F::str(line_, "cwd");
  // The first non-sidechain cwd is kept for good, while the branch is set on every non-sidechain
  // line that has one, so the last wins.
  if (!cwd.empty() && !sidechain && !state_.contains("cwd")) {
    state_["cwd"] = TextBits::clip(cwd, 4096);
    batch_.facts(taskId_).projectRoot = state_["cwd"].get<std::string>();
    batch_.facts(taskId_).repoName = TextBits::baseName(cwd);
  }
  const std::string branch = F::str(line_, "gitBranch");
  if (!branch.empty() && !sidechain) {
    batch_.facts(taskId_).gitBranch = TextBits::clip(branch, 256);
  }
  // The start time only ever moves earlier: lines at 200 then 100 write the start event twice, the
  // second at 100, each time under the key "start" with Replace.
  if (!state_.contains("startMs") || state_["startMs"].get<std::int64_t>() > ms_) {
    state_["startMs"] = ms_;
    emitStart();
  }
}

void ClaudeCodeLineReader::emitStart() {
  OJson payload = OJson::object();
  // The first prompt and cwd go in only once known, which is why prompt() writes the start event
  // again.
  const std::string query = state_.value("initialQuery", "");
  if (!query.empty()) {
    payload["initialQuery"] = query;
  }
  if (state_.contains("cwd")) {
    payload["cwd"] = state_["cwd"];
  }
  batch_.putEvent(taskId_, "start", EventMerge::Replace,
                  event("SESSION_START", "Session started", state_["startMs"].get<std::int64_t>(),
                        false, std::move(payload)));
}

void ClaudeCodeLineReader::assistant() {
  const MaybeElem msg = F::get(line_, "message");
  if (!msg || !msg->is_object()) {
    return;
  }
  const Elem message = *msg;
  const std::string model = F::str(message, "model");
  // An API error line opens a failure and writes its event; its usage and tool calls are not read.
  if (F::flag(line_, "isApiErrorMessage")) {
    progress_.openFailure = true;
    batch_.putEvent(
        taskId_, "apierr:" + F::str(line_, "uuid"), EventMerge::KeepFirst,
        event("API_ERROR", "API error", ms_, false,
              OJson{{"error", F::textOf(F::get(message, "content"), TextBits::kTextBytes)}}));
    return;
  }
  usage(message, model);
  bool hasBlocks = false;
  const simdjson::dom::array blocks = F::blocksOf(F::get(message, "content"), hasBlocks);
  if (hasBlocks) {
    for (const Elem block : blocks) {
      if (F::str(block, "type") == "tool_use") {
        toolUse(block);
      }
    }
  }
  // Other or missing stop reasons leave the turn as it was.
  const std::string stop = F::str(message, "stop_reason");
  if (stop == "end_turn" || stop == "stop_sequence") {
    progress_.turnOpen = false;
  } else if (stop == "tool_use") {
    progress_.turnOpen = true;
  }
}

void ClaudeCodeLineReader::usage(const Elem& message, const std::string& model) {
  const MaybeElem it = F::get(message, "usage");
  // Lines whose model is "<synthetic>" carry no usage that is counted.
  if (!it || !it->is_object() || model == "<synthetic>") {
    return;
  }
  const std::int64_t in = F::count(*it, "input_tokens");
  const std::int64_t out = F::count(*it, "output_tokens");
  // Cache writes kept for an hour cost more than five-minute ones; the total
  // alone (older logs) means five-minute writes.
  const MaybeElem lifetimes = F::get(*it, "cache_creation");
  const std::int64_t cacheWrite5m = F::count(lifetimes, "ephemeral_5m_input_tokens");
  const std::int64_t cacheWrite1h = F::count(lifetimes, "ephemeral_1h_input_tokens");
  // Adding saturates: a sum beyond the int64 range becomes its maximum instead of wrapping.
  const std::int64_t split = cacheWrite5m > std::numeric_limits<std::int64_t>::max() - cacheWrite1h
                                ? std::numeric_limits<std::int64_t>::max()
                                : cacheWrite5m + cacheWrite1h;
  // The larger of the total and the split wins: a total of 1000 with 600 and 500 split gives 1100,
  // and an older line with only the total of 1000 gives 1000; the hour part is capped at this
  // below.
  const std::int64_t cacheWrite = std::max(F::count(*it, "cache_creation_input_tokens"), split);
  const std::int64_t cacheRead = F::count(*it, "cache_read_input_tokens");
  // A line whose counts are all zero writes nothing.
  if (in + out + cacheWrite + cacheRead == 0) {
    return;
  }
  // One API response is logged once per content block, each line repeating
  // its usage: the response's id and request id name it.
  const std::string id = F::str(message, "id");
  const std::string request = F::str(line_, "requestId");
  // Without a message id the line's uuid keys it, and each such line counts apart.
  const std::string key =
      id.empty() ? "usage:" + F::str(line_, "uuid") : "usage:" + id + ":" + request;
  // A forked session repeats its original's responses, whatever uuids its
  // copies carry: the tokens belong to the task that recorded them first.
  if (!batch_.countsResponse(taskId_, key)) {
    return;
  }
  OJson payload{{"model", model.empty() ? std::string("unknown") : model},
                {"inputTokens", in},
                {"outputTokens", out},
                {"cacheWriteTokens", cacheWrite},
                {"cacheWrite1hTokens", std::min(cacheWrite1h, cacheWrite)},
                {"cacheReadTokens", cacheRead}};
  if (F::flag(line_, "isSidechain")) {
    payload["sidechain"] = true;
  }
  // MaxTokens merge, since the repeated lines of one response share this key.
  batch_.putEvent(taskId_, key, EventMerge::MaxTokens,
                  event("TOKEN_USAGE", "Token usage", ms_, false, std::move(payload)));
}

void ClaudeCodeLineReader::toolUse(const Elem& block) {
  const std::string id = TextBits::clip(F::str(block, "id"), 128);
  const std::string name = TextBits::clip(F::str(block, "name"), 128);
  const MaybeElem inputObj = F::get(block, "input");
  progress_.turnOpen = true;
  Json& pending = state_["pending"];
  // A missing, malformed or full map is started afresh.
  if (!pending.is_object() || pending.size() >= kMaxPending) {
    pending = Json::object();
  }
  Json note{{"name", name}};
  // The command is kept with the call so toolResult can tell a failing test run from another
  // failure.
  if (name == "Bash") {
    note["command"] = TextBits::clip(F::str(inputObj, "command"), 500);
    bumpTurn("runCommands");
  } else if (name == "Read") {
    bumpTurn("readFiles");
  } else if (name == "Edit" || name == "MultiEdit" || name == "Write" || name == "NotebookEdit") {
    std::string file = F::str(inputObj, "file_path");
    if (file.empty()) {
      file = F::str(inputObj, "notebook_path");
    }
    // The edit event is written when the call is made, not when its result comes.
    edit(id, name, TextBits::clip(file, 1024));
  } else if (name == "Agent" || name == "Task") {
    std::string agent = F::str(inputObj, "subagent_type");
    if (agent.empty()) {
      agent = F::str(inputObj, "description");
    }
    batch_.putEvent(taskId_, "subagent:" + id, EventMerge::KeepFirst,
                    event("SUBAGENT", "Sub-agent launched", ms_, false,
                          OJson{{"name", TextBits::clip(agent, TextBits::kTitleBytes)},
                                {"description", TextBits::clip(F::str(inputObj, "description"),
                                                               TextBits::kTitleBytes)}}));
  }
  // A call without an id is not kept, so no result can be matched to it.
  if (!id.empty()) {
    pending[id] = std::move(note);
  }
}

void ClaudeCodeLineReader::edit(const std::string& id, const std::string& tool,
                                const std::string& file) {
  const bool retry = SignalTracker(progress_).editIsRetry(file);
  // Keyed by the tool call id, or the line's uuid when there is none.
  batch_.putEvent(taskId_, "edit:" + (id.empty() ? F::str(line_, "uuid") : id),
                  EventMerge::KeepFirst,
                  event("EDIT", file.empty() ? "Edit" : "Edited " + file, ms_, retry,
                        OJson{{"file", file}, {"tool", tool}}));
}

void ClaudeCodeLineReader::bumpTurn(const char* key) {
  const std::string agent = TextBits::clip(F::str(line_, "agentId"), 128);
  // Sidechain lines with an agentId count per agent under "agentTurns"; without one they count in
  // the main turn.
  const bool sidechain = F::flag(line_, "isSidechain") && !agent.empty();
  if (sidechain && state_["agentTurns"].size() >= kMaxPending) {
    state_["agentTurns"] = Json::object();
  }
  Json& turn = sidechain ? state_["agentTurns"][agent] : state_["turn"];
  // Before any prompt, counts go to a turn keyed "0" (or "agent:" plus the agent) at this line's
  // time.
  if (!turn.is_object()) {
    turn = Json{{"key", sidechain ? "agent:" + agent : std::string("0")}, {"ms", ms_}};
  }
  turn[key] = turn.value(key, std::int64_t{0}) + 1;
  // Replace under the turn's key, so one event per turn holds its running totals: two Bash calls
  // and one Read give 2 and 1.
  OJson payload{{"runCommands", turn.value("runCommands", std::int64_t{0})},
                {"readFiles", turn.value("readFiles", std::int64_t{0})}};
  batch_.putEvent(
      taskId_, "tools:" + turn.value("key", std::string("0")), EventMerge::Replace,
      event("TOOL_USAGE", "Tool usage", turn.value("ms", ms_), false, std::move(payload)));
}

void ClaudeCodeLineReader::user() {
  const MaybeElem msg = F::get(line_, "message");
  if (!msg || !msg->is_object()) {
    return;
  }
  const MaybeElem content = F::get(*msg, "content");
  bool hasBlocks = false;
  const simdjson::dom::array blocks = F::blocksOf(content, hasBlocks);
  // Tool results are read before the sidechain and meta check, so a sub-agent's results still
  // count.
  if (hasBlocks) {
    for (const Elem block : blocks) {
      if (F::str(block, "type") == "tool_result") {
        toolResult(block);
      }
    }
  }
  if (F::flag(line_, "isCompactSummary")) {
    compactionSummary(F::textOf(content, TextBits::kTextBytes));
    return;
  }
  if (F::flag(line_, "isSidechain") || F::flag(line_, "isMeta")) {
    return;
  }
  // The text is clipped at 4000 bytes before the checks and the prompt.
  const std::string text = F::textOf(content, 4000);
  // An interruption closes the turn and opens a failure; it is not a prompt.
  if (text.starts_with("[Request interrupted by user")) {
    progress_.openFailure = true;
    progress_.turnOpen = false;
    batch_.putEvent(taskId_, "interrupt:" + F::str(line_, "uuid"), EventMerge::KeepFirst,
                    event("INTERRUPTED", "Interrupted by the user", ms_, false, OJson::object()));
    return;
  }
  if (isHarnessText(text)) {
    return;
  }
  prompt(text);
}

void ClaudeCodeLineReader::prompt(const std::string& text) {
  progress_.turnOpen = true;
  // A prompt starts a new turn keyed by promptId, or the uuid, which resets the main turn's tool
  // counts.
  std::string key = F::str(line_, "promptId");
  if (key.empty()) {
    key = F::str(line_, "uuid");
  }
  state_["turn"] = Json{{"key", TextBits::clip(key, 128)}, {"ms", ms_}};
  if (state_.value("titleFrom", "") != "prompt") {
    batch_.facts(taskId_).title = TextBits::firstLine(text, TextBits::kTitleBytes);
    state_["titleFrom"] = "prompt";
  }
  // Only the first prompt becomes the initial query, and the start event is written again to carry
  // it.
  if (!state_.contains("initialQuery")) {
    state_["initialQuery"] = TextBits::clip(text, 2000);
    emitStart();
  }
}

void ClaudeCodeLineReader::toolResult(const Elem& block) {
  const std::string id = F::str(block, "tool_use_id");
  Json note = Json::object();
  Json& pending = state_["pending"];
  // An unmatched result gets an empty note, so its tool name is "".
  if (pending.is_object() && pending.contains(id)) {
    note = pending[id];
    pending.erase(id);
  }
  if (!F::flag(block, "is_error")) {
    SignalTracker(progress_).success();
    return;
  }
  SignalTracker(progress_).failure();
  const std::string tool = note.value("name", "");
  const std::string error = F::textOf(F::get(block, "content"), TextBits::kTextBytes);
  const std::string command = note.value("command", "");
  // Rejection is checked first, then a Bash test command, and anything else is a plain tool error.
  if (ToolOutcome::isRejection(error)) {
    batch_.putEvent(taskId_, "reject:" + id, EventMerge::KeepFirst,
                    event("DIFF_REJECTED", "Rejected by the user", ms_, true,
                          OJson{{"tool", tool}, {"error", error}}));
  } else if (tool == "Bash" && ToolOutcome::isTestCommand(command)) {
    batch_.putEvent(
        taskId_, "testfail:" + id, EventMerge::KeepFirst,
        event("TEST_FAIL", "Tests failed", ms_, true, OJson{{"test", command}, {"error", error}}));
  } else {
    batch_.putEvent(taskId_, "toolfail:" + id, EventMerge::KeepFirst,
                    event("TOOL_ERROR", tool.empty() ? "Tool call failed" : tool + " failed", ms_,
                          true, OJson{{"tool", tool}, {"error", error}}));
  }
}

void ClaudeCodeLineReader::system() {
  const std::string subtype = F::str(line_, "subtype");
  if (subtype == "compact_boundary") {
    const MaybeElem meta = F::get(line_, "compactMetadata");
    OJson payload = OJson::object();
    if (meta && meta->is_object()) {
      payload["trigger"] = TextBits::clip(F::str(*meta, "trigger"), 32);
      payload["preTokens"] = F::count(*meta, "preTokens");
    }
    // The boundary is kept so the summary line that follows can rewrite this event, under the same
    // key, with its text.
    state_["compaction"] = Json{{"key", "compact:" + F::str(line_, "uuid")},
                                {"ms", ms_},
                                {"trigger", payload.value("trigger", "")},
                                {"preTokens", payload.value("preTokens", std::int64_t{0})}};
    batch_.putEvent(taskId_, "compact:" + F::str(line_, "uuid"), EventMerge::Replace,
                    event("COMPACTION", "Context compacted", ms_, false, std::move(payload)));
  } else if (subtype == "turn_duration" || subtype == "stop_hook_summary") {
    progress_.turnOpen = false;
  }
}

void ClaudeCodeLineReader::compactionSummary(const std::string& summary) {
  // A summary with no boundary seen before it writes nothing.
  const Json c = state_.value("compaction", Json());
  if (!c.is_object()) {
    return;
  }
  OJson payload{{"trigger", c.value("trigger", "")},
                {"preTokens", c.value("preTokens", std::int64_t{0})},
                {"summary", summary}};
  batch_.putEvent(
      taskId_, c.value("key", std::string("compact:")), EventMerge::Replace,
      event("COMPACTION", "Context compacted", c.value("ms", ms_), false, std::move(payload)));
}

} // namespace manager::collectors
