#include "manager/collectors/claude_code_parser.h"

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"
#include "manager/collectors/signal_tracker.h"
#include "manager/collectors/text_bits.h"
#include "manager/util/timestamps.h"

#include <array>
#include <filesystem>
#include <optional>
#include <simdjson.h>

namespace manager::collectors {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

constexpr std::size_t kTitleBytes = 200;
constexpr std::size_t kTextBytes = 1000;
constexpr std::size_t kMaxPending = 512;

constexpr auto* event = &JsonFields::event;

// Transcript lines are read with simdjson (the parsing is most of the work of
// a first ingestion); an absent key or a value of another type reads as empty.
using Elem = simdjson::dom::element;
using MaybeElem = std::optional<Elem>;

MaybeElem get(const Elem& obj, const char* key) {
  Elem out;
  if (!obj.is_object() || obj[key].get(out) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return out;
}

std::string str(const Elem& obj, const char* key) {
  std::string_view value;
  if (obj.is_object() && obj[key].get(value) == simdjson::SUCCESS) {
    return std::string(value);
  }
  return {};
}

std::string str(const MaybeElem& obj, const char* key) {
  return obj ? str(*obj, key) : std::string();
}

bool flag(const Elem& obj, const char* key) {
  bool value = false;
  return obj.is_object() && obj[key].get(value) == simdjson::SUCCESS && value;
}

std::int64_t count(const Elem& obj, const char* key) {
  std::int64_t value = 0;
  if (obj.is_object() && obj[key].get(value) == simdjson::SUCCESS) {
    return std::max<std::int64_t>(0, value);
  }
  return 0;
}

// A message's content as text: the string itself, or its text blocks joined.
std::string textOf(const MaybeElem& content, std::size_t maxBytes) {
  if (!content) {
    return {};
  }
  std::string_view whole;
  if (content->get(whole) == simdjson::SUCCESS) {
    return TextBits::clip(whole, maxBytes);
  }
  std::string text;
  simdjson::dom::array blocks;
  if (content->get(blocks) == simdjson::SUCCESS) {
    for (const Elem block : blocks) {
      if (str(block, "type") == "text") {
        text += str(block, "text");
        text += '\n';
        if (text.size() > maxBytes) {
          break;
        }
      }
    }
  }
  return TextBits::clip(text, maxBytes);
}

// The blocks of a content array (none when it is not one).
simdjson::dom::array blocksOf(const MaybeElem& content, bool& ok) {
  simdjson::dom::array blocks;
  ok = content && content->get(blocks) == simdjson::SUCCESS;
  return blocks;
}

// Harness text on user lines that no human typed.
bool isHarnessText(std::string_view text) {
  return text.starts_with("<command-") || text.starts_with("<local-command") ||
         text.starts_with("<system-reminder") || text.starts_with("Caveat:") ||
         text.starts_with("<bash-") || text.empty();
}

class LineReader {
public:
  LineReader(const std::string& taskId, const Elem& line, std::int64_t ms, IngestionBatch& batch)
      : taskId_(taskId), line_(line), ms_(ms), batch_(batch), progress_(batch.task(taskId)),
        state_(progress_.state) {}

  void read() {
    const std::string type = str(line_, "type");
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

private:
  // The session's title line names the session until a prompt does.
  void summary() {
    if (state_.value("titleFrom", "") != "prompt") {
      const std::string summary = TextBits::firstLine(str(line_, "summary"), kTitleBytes);
      if (!summary.empty()) {
        batch_.facts(taskId_).title = summary;
        state_["titleFrom"] = "summary";
      }
    }
  }

  void learnContext() {
    const bool sidechain = flag(line_, "isSidechain");
    const std::string cwd = str(line_, "cwd");
    if (!cwd.empty() && !sidechain && !state_.contains("cwd")) {
      state_["cwd"] = TextBits::clip(cwd, 4096);
      batch_.facts(taskId_).projectRoot = state_["cwd"].get<std::string>();
      batch_.facts(taskId_).repoName = TextBits::baseName(cwd);
    }
    const std::string branch = str(line_, "gitBranch");
    if (!branch.empty() && !sidechain) {
      batch_.facts(taskId_).gitBranch = TextBits::clip(branch, 256);
    }
    if (!state_.contains("startMs") || state_["startMs"].get<std::int64_t>() > ms_) {
      state_["startMs"] = ms_;
      emitStart();
    }
  }

  void emitStart() {
    OJson payload = OJson::object();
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

  void assistant() {
    const MaybeElem msg = get(line_, "message");
    if (!msg || !msg->is_object()) {
      return;
    }
    const Elem message = *msg;
    const std::string model = str(message, "model");
    if (flag(line_, "isApiErrorMessage")) {
      progress_.openFailure = true;
      batch_.putEvent(taskId_, "apierr:" + str(line_, "uuid"), EventMerge::KeepFirst,
                      event("API_ERROR", "API error", ms_, false,
                            OJson{{"error", textOf(get(message, "content"), kTextBytes)}}));
      return;
    }
    usage(message, model);
    bool hasBlocks = false;
    const simdjson::dom::array blocks = blocksOf(get(message, "content"), hasBlocks);
    if (hasBlocks) {
      for (const Elem block : blocks) {
        if (str(block, "type") == "tool_use") {
          toolUse(block);
        }
      }
    }
    const std::string stop = str(message, "stop_reason");
    if (stop == "end_turn" || stop == "stop_sequence") {
      progress_.turnOpen = false;
    } else if (stop == "tool_use") {
      progress_.turnOpen = true;
    }
  }

  void usage(const Elem& message, const std::string& model) {
    const MaybeElem it = get(message, "usage");
    if (!it || !it->is_object() || model == "<synthetic>") {
      return;
    }
    const std::int64_t in = count(*it, "input_tokens");
    const std::int64_t out = count(*it, "output_tokens");
    const std::int64_t cacheWrite = count(*it, "cache_creation_input_tokens");
    const std::int64_t cacheRead = count(*it, "cache_read_input_tokens");
    if (in + out + cacheWrite + cacheRead == 0) {
      return;
    }
    // One API response is logged once per content block, each line repeating
    // its usage: the response's id and request id name it.
    const std::string id = str(message, "id");
    const std::string request = str(line_, "requestId");
    const std::string key =
        id.empty() ? "usage:" + str(line_, "uuid") : "usage:" + id + ":" + request;
    OJson payload{{"model", model.empty() ? std::string("unknown") : model},
                  {"inputTokens", in},
                  {"outputTokens", out},
                  {"cacheWriteTokens", cacheWrite},
                  {"cacheReadTokens", cacheRead}};
    if (flag(line_, "isSidechain")) {
      payload["sidechain"] = true;
    }
    batch_.putEvent(taskId_, key, EventMerge::MaxTokens,
                    event("TOKEN_USAGE", "Token usage", ms_, false, std::move(payload)));
  }

  void toolUse(const Elem& block) {
    const std::string id = TextBits::clip(str(block, "id"), 128);
    const std::string name = TextBits::clip(str(block, "name"), 128);
    const MaybeElem inputObj = get(block, "input");
    progress_.turnOpen = true;
    Json& pending = state_["pending"];
    if (!pending.is_object() || pending.size() >= kMaxPending) {
      pending = Json::object();
    }
    Json note{{"name", name}};
    if (name == "Bash") {
      note["command"] = TextBits::clip(str(inputObj, "command"), 500);
      bumpTurn("runCommands");
    } else if (name == "Read") {
      bumpTurn("readFiles");
    } else if (name == "Edit" || name == "MultiEdit" || name == "Write" || name == "NotebookEdit") {
      std::string file = str(inputObj, "file_path");
      if (file.empty()) {
        file = str(inputObj, "notebook_path");
      }
      edit(id, name, TextBits::clip(file, 1024));
    } else if (name == "Agent" || name == "Task") {
      std::string agent = str(inputObj, "subagent_type");
      if (agent.empty()) {
        agent = str(inputObj, "description");
      }
      batch_.putEvent(
          taskId_, "subagent:" + id, EventMerge::KeepFirst,
          event("SUBAGENT", "Sub-agent launched", ms_, false,
                OJson{{"name", TextBits::clip(agent, kTitleBytes)},
                      {"description", TextBits::clip(str(inputObj, "description"), kTitleBytes)}}));
    }
    if (!id.empty()) {
      pending[id] = std::move(note);
    }
  }

  void edit(const std::string& id, const std::string& tool, const std::string& file) {
    const bool retry = SignalTracker(progress_).editIsRetry(file);
    batch_.putEvent(taskId_, "edit:" + (id.empty() ? str(line_, "uuid") : id),
                    EventMerge::KeepFirst,
                    event("EDIT", file.empty() ? "Edit" : "Edited " + file, ms_, retry,
                          OJson{{"file", file}, {"tool", tool}}));
  }

  // Counts a tool call into the person's current turn; a sub-agent's calls
  // make their own count, whatever order its transcript is read in.
  void bumpTurn(const char* key) {
    const std::string agent = TextBits::clip(str(line_, "agentId"), 128);
    const bool sidechain = flag(line_, "isSidechain") && !agent.empty();
    if (sidechain && state_["agentTurns"].size() >= kMaxPending) {
      state_["agentTurns"] = Json::object();
    }
    Json& turn = sidechain ? state_["agentTurns"][agent] : state_["turn"];
    if (!turn.is_object()) {
      turn = Json{{"key", sidechain ? "agent:" + agent : std::string("0")}, {"ms", ms_}};
    }
    turn[key] = turn.value(key, std::int64_t{0}) + 1;
    OJson payload{{"runCommands", turn.value("runCommands", std::int64_t{0})},
                  {"readFiles", turn.value("readFiles", std::int64_t{0})}};
    batch_.putEvent(
        taskId_, "tools:" + turn.value("key", std::string("0")), EventMerge::Replace,
        event("TOOL_USAGE", "Tool usage", turn.value("ms", ms_), false, std::move(payload)));
  }

  void user() {
    const MaybeElem msg = get(line_, "message");
    if (!msg || !msg->is_object()) {
      return;
    }
    const MaybeElem content = get(*msg, "content");
    bool hasBlocks = false;
    const simdjson::dom::array blocks = blocksOf(content, hasBlocks);
    if (hasBlocks) {
      for (const Elem block : blocks) {
        if (str(block, "type") == "tool_result") {
          toolResult(block);
        }
      }
    }
    if (flag(line_, "isCompactSummary")) {
      compactionSummary(textOf(content, kTextBytes));
      return;
    }
    if (flag(line_, "isSidechain") || flag(line_, "isMeta")) {
      return;
    }
    const std::string text = textOf(content, 4000);
    if (text.starts_with("[Request interrupted by user")) {
      progress_.openFailure = true;
      progress_.turnOpen = false;
      batch_.putEvent(taskId_, "interrupt:" + str(line_, "uuid"), EventMerge::KeepFirst,
                      event("INTERRUPTED", "Interrupted by the user", ms_, false, OJson::object()));
      return;
    }
    if (isHarnessText(text)) {
      return;
    }
    prompt(text);
  }

  void prompt(const std::string& text) {
    progress_.turnOpen = true;
    std::string key = str(line_, "promptId");
    if (key.empty()) {
      key = str(line_, "uuid");
    }
    state_["turn"] = Json{{"key", TextBits::clip(key, 128)}, {"ms", ms_}};
    if (state_.value("titleFrom", "") != "prompt") {
      batch_.facts(taskId_).title = TextBits::firstLine(text, kTitleBytes);
      state_["titleFrom"] = "prompt";
    }
    if (!state_.contains("initialQuery")) {
      state_["initialQuery"] = TextBits::clip(text, 2000);
      emitStart();
    }
  }

  void toolResult(const Elem& block) {
    const std::string id = str(block, "tool_use_id");
    Json note = Json::object();
    Json& pending = state_["pending"];
    if (pending.is_object() && pending.contains(id)) {
      note = pending[id];
      pending.erase(id);
    }
    if (!flag(block, "is_error")) {
      SignalTracker(progress_).success();
      return;
    }
    SignalTracker(progress_).failure();
    const std::string tool = note.value("name", "");
    const std::string error = textOf(get(block, "content"), kTextBytes);
    const std::string command = note.value("command", "");
    if (ClaudeCodeParser::isRejection(error)) {
      batch_.putEvent(taskId_, "reject:" + id, EventMerge::KeepFirst,
                      event("DIFF_REJECTED", "Rejected by the user", ms_, true,
                            OJson{{"tool", tool}, {"error", error}}));
    } else if (tool == "Bash" && ClaudeCodeParser::isTestCommand(command)) {
      batch_.putEvent(taskId_, "testfail:" + id, EventMerge::KeepFirst,
                      event("TEST_FAIL", "Tests failed", ms_, true,
                            OJson{{"test", command}, {"error", error}}));
    } else {
      batch_.putEvent(taskId_, "toolfail:" + id, EventMerge::KeepFirst,
                      event("TOOL_ERROR", tool.empty() ? "Tool call failed" : tool + " failed", ms_,
                            true, OJson{{"tool", tool}, {"error", error}}));
    }
  }

  void system() {
    const std::string subtype = str(line_, "subtype");
    if (subtype == "compact_boundary") {
      const MaybeElem meta = get(line_, "compactMetadata");
      OJson payload = OJson::object();
      if (meta && meta->is_object()) {
        payload["trigger"] = TextBits::clip(str(*meta, "trigger"), 32);
        payload["preTokens"] = count(*meta, "preTokens");
      }
      state_["compaction"] = Json{{"key", "compact:" + str(line_, "uuid")},
                                  {"ms", ms_},
                                  {"trigger", payload.value("trigger", "")},
                                  {"preTokens", payload.value("preTokens", std::int64_t{0})}};
      batch_.putEvent(taskId_, "compact:" + str(line_, "uuid"), EventMerge::Replace,
                      event("COMPACTION", "Context compacted", ms_, false, std::move(payload)));
    } else if (subtype == "turn_duration" || subtype == "stop_hook_summary") {
      progress_.turnOpen = false;
    }
  }

  void compactionSummary(const std::string& summary) {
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

  const std::string& taskId_;
  const Elem line_;
  std::int64_t ms_;
  IngestionBatch& batch_;
  TaskProgress& progress_;
  Json& state_;
};

} // namespace

std::string ClaudeCodeParser::sessionOf(const std::string& path, std::string_view sessionId) {
  const std::filesystem::path p(path);
  if (p.parent_path().filename() == "subagents") {
    const std::string session = p.parent_path().parent_path().filename().string();
    if (!session.empty()) {
      return session;
    }
  }
  return sessionId.empty() ? p.stem().string() : TextBits::clip(sessionId, 128);
}

bool ClaudeCodeParser::isTestCommand(std::string_view command) {
  static constexpr std::array<std::string_view, 22> kRunners{
      "ctest",    "pytest",      "npm test", "npm run test", "yarn test",    "pnpm test",
      "bun test", "cargo test",  "go test",  "make test",    "make check",   "jest",
      "vitest",   "mocha",       "mvn test", "gradle test",  "gradlew test", "rspec",
      "phpunit",  "dotnet test", "unittest", "_tests"};
  const std::string lower = TextBits::lower(command);
  for (const std::string_view runner : kRunners) {
    if (TextBits::contains(lower, runner)) {
      return true;
    }
  }
  return false;
}

bool ClaudeCodeParser::isRejection(std::string_view errorText) {
  // Only the harness's wording of a person's refusal: a failed command's own
  // output ("! [rejected] main -> main") is a failure, not a rejection.
  static constexpr std::array<std::string_view, 5> kRefusals{
      "doesn't want to proceed", "user denied", "user declined", "rejected by the user",
      "the user rejected"};
  const std::string lower = TextBits::lower(errorText.substr(0, 2000));
  for (const std::string_view refusal : kRefusals) {
    if (TextBits::contains(lower, refusal)) {
      return true;
    }
  }
  return false;
}

void ClaudeCodeParser::parseLine(const SourceFile& file, std::string_view line,
                                 const std::string& lineKey, IngestionBatch& batch) {
  // One parser per thread, reused: it keeps its buffers. simdjson bounds the
  // nesting depth itself and never recurses on the stack.
  thread_local simdjson::dom::parser parser;
  Elem parsed;
  if (parser.parse(line.data(), line.size()).get(parsed) != simdjson::SUCCESS ||
      !parsed.is_object()) {
    batch.countMalformed();
    return;
  }
  const std::string taskId = "CLAUDE_CODE:" + sessionOf(file.path, str(parsed, "sessionId"));
  // Compaction can append old history again with the same uuids.
  const std::string uuid = str(parsed, "uuid");
  if (!batch.firstSighting(taskId, uuid.empty() ? "k:" + lineKey : "u:" + uuid)) {
    return;
  }
  const auto ms = util::Timestamps::parse(str(parsed, "timestamp"));
  if (!ms) {
    // Title lines carry no time; everything else without one is bookkeeping.
    if (str(parsed, "type") == "summary") {
      LineReader(taskId, parsed, file.modifiedMs, batch).read();
    }
    return;
  }
  batch.touch(taskId, *ms);
  LineReader(taskId, parsed, *ms, batch).read();
}

} // namespace manager::collectors
