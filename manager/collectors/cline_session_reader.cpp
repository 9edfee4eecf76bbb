/*
 * Reads one Cline SDK `*.messages.json` document into its task's events: the session start and
 * title, token usage per answer, edits, tool failures, test failures and refusals. Messages are
 * walked in order, and each gets a time and a key. Assistant `tool_use` blocks are remembered by
 * id in `calls_`, so a later `tool_result` knows the tool's name and shell command. The turn
 * counter and the scratch signal state build up across the whole document. Only the lead agent
 * records prompts and turns and, once done, copies its open-failure and turn-open flags into the
 * task's progress. Usage from sub-agents is marked as a side chain.
 */
#include "manager/collectors/cline_session_reader.h"

#include "manager/collectors/json_fields.h"
#include "manager/collectors/session_start.h"
#include "manager/collectors/signal_tracker.h"
#include "manager/collectors/text_bits.h"
#include "manager/collectors/tool_outcome.h"
#include "manager/collectors/turn_tool_count.h"

#include <initializer_list>
#include <string_view>

namespace manager::collectors {

namespace {

using OJson = nlohmann::ordered_json;
using F = SimdjsonFields;

// Once this many ids are remembered, later calls are not stored. Their results then fall back to
// the block's own name with no command, so they are never taken for test runs.
constexpr std::size_t kMaxCalls = 4096;
constexpr auto* event = &JsonFields::event;

// The first of `keys` that `obj` holds as text.
std::string firstText(const SimdjsonFields::MaybeElem& obj,
                      std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    std::string value = F::str(obj, key);
    if (!value.empty()) {
      return value;
    }
  }
  return {};
}

// Matches substrings of an already lower-cased name. For example, "execute_command" matches
// "command" and "read_file" matches "read".
bool names(const std::string& lowerName, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) {
    if (TextBits::contains(lowerName, word)) {
      return true;
    }
  }
  return false;
}

} // namespace

ClineSessionReader::ClineSessionReader(std::string taskId, IngestionBatch& batch, bool lead)
    : taskId_(std::move(taskId)), batch_(batch), lead_(lead), turn_(batch, taskId_) {}

void ClineSessionReader::read(const Elem& document, std::int64_t fileMs) {
  simdjson::dom::array messages;
  if (!document.is_object() || document["messages"].get(messages) != simdjson::SUCCESS) {
    batch_.countMalformed();
    return;
  }
  // Messages before the first `ts` take the document's `updated_at`, else the file's modification
  // time.
  std::int64_t ms = F::instant(F::get(document, "updated_at")).value_or(fileMs);
  bool dated = false;
  std::size_t index = 0;
  for (const Elem msg : messages) {
    // A message without its own `ts` takes the last time seen before it.
    if (const auto own = F::instant(F::get(msg, "ts"))) {
      ms = *own;
      dated = true;
    }
    std::string msgKey = TextBits::clip(F::str(msg, "id"), 128);
    // Example: the message at index 2 has no id, and the last `ts` seen was 5000. Its key is
    // "i2@5000", or "i2" when no time has been seen yet. Reading the rewritten file again gives
    // the same key, so Replace events merge instead of piling up.
    if (msgKey.empty()) {
      // Without an id: its place, and its time when it has one.
      msgKey = "i";
      msgKey += std::to_string(index);
      if (dated) {
        msgKey += '@';
        msgKey += std::to_string(ms);
      }
    }
    ++index;
    batch_.touch(taskId_, ms);
    message(msg, msgKey, ms);
  }
  // Flushed once after every message, so the turn's counts are written in one pass.
  turn_.flush();
  if (lead_) {
    TaskProgress& progress = batch_.task(taskId_);
    // Sub-agent files never overwrite these flags. Only the lead agent's state decides them.
    progress.openFailure = scratch_.openFailure;
    progress.turnOpen = scratch_.turnOpen;
  }
}

void ClineSessionReader::message(const Elem& msg, const std::string& msgKey, std::int64_t ms) {
  const std::string role = F::str(msg, "role");
  const auto content = F::get(msg, "content");
  bool hasBlocks = false;
  // `hasBlocks` is false when the content is not a block array, for example plain text.
  const simdjson::dom::array blocks = F::blocksOf(content, hasBlocks);
  bool calls = false;
  if (hasBlocks) {
    for (const Elem block : blocks) {
      const std::string type = F::str(block, "type");
      if (type == "tool_use") {
        calls = true;
        toolUse(block, ms);
      } else if (type == "tool_result") {
        toolResult(block, ms);
      }
    }
  }
  if (role == "user") {
    const std::string text = F::textOf(content, 4000);
    if (!text.empty() && lead_) {
      // `prompted_` belongs to this reader, so only the first user text in the document records
      // the start and title.
      if (!prompted_) {
        prompted_ = true;
        SessionStart::record(batch_, taskId_, ms, text);
        batch_.facts(taskId_).title = TextBits::firstLine(text, TextBits::kTitleBytes);
      }
      startTurn(ms);
    }
    return;
  }
  if (role != "assistant") {
    return;
  }
  const auto metrics = F::get(msg, "metrics");
  if (metrics && metrics->is_object()) {
    const std::int64_t in = F::amount(*metrics, "inputTokens");
    const std::int64_t out = F::amount(*metrics, "outputTokens");
    const std::int64_t cacheWrite = F::amount(*metrics, "cacheWriteTokens");
    const std::int64_t cacheRead = F::amount(*metrics, "cacheReadTokens");
    // A response whose four counts are all zero adds no usage event.
    if (in + out + cacheWrite + cacheRead > 0) {
      std::string model = TextBits::clip(F::str(F::get(msg, "modelInfo"), "id"), 128);
      if (model.empty()) {
        const nlohmann::json& state = batch_.task(taskId_).state;
        // Falls back to the model that `readManifest` stored in the task's state, else "unknown".
        model = state.value("model", std::string("unknown"));
      }
      OJson payload{{"model", model},
                    {"inputTokens", in},
                    {"outputTokens", out},
                    {"cacheWriteTokens", cacheWrite},
                    {"cacheReadTokens", cacheRead}};
      double cost = 0;
      // A cost counts only when it reads as a number above zero.
      const bool costed = (*metrics)["cost"].get(cost) == simdjson::SUCCESS && cost > 0;
      if (costed) {
        payload["costUsd"] = cost;
      }
      if (!lead_) {
        payload["sidechain"] = true;
      }
      store::EventRecord record =
          event("TOKEN_USAGE", "Token usage", ms, false, std::move(payload));
      if (costed) {
        record.agentCostUsd = cost; // priced by the store when it has no price of its own
      }
      batch_.putEvent(taskId_, "usage:" + msgKey, EventMerge::Replace, std::move(record));
    }
  }
  // An answer without tool calls hands the turn back to the person.
  scratch_.turnOpen = calls;
}

void ClineSessionReader::toolUse(const Elem& block, std::int64_t ms) {
  const std::string id = TextBits::clip(F::str(block, "id"), 128);
  const std::string name = TextBits::clip(F::str(block, "name"), 128);
  const std::string lower = TextBits::lower(name);
  const auto input = F::get(block, "input");
  Call call{name, {}};
  // The categories are tried in order: command, then edit, then read. A name matching several is
  // counted as the first one.
  if (names(lower, {"command", "bash", "shell", "terminal"})) {
    call.command = TextBits::firstLine(F::str(input, "command"), 500);
    simdjson::dom::array list;
    // With no single `command`, a `commands` list is joined. For example, ["npm i", "npm test"]
    // becomes "npm i; npm test", clipped to 500 bytes. Entries that are not strings are skipped.
    if (call.command.empty() && input && (*input)["commands"].get(list) == simdjson::SUCCESS) {
      for (const Elem one : list) {
        std::string_view text;
        if (one.get(text) == simdjson::SUCCESS) {
          if (!call.command.empty()) {
            call.command += "; ";
          }
          call.command.append(text);
        }
      }
      call.command = TextBits::clip(call.command, 500);
    }
    turn_.command();
  } else if (names(lower, {"edit", "write", "replace", "create", "patch"})) {
    const std::string file = TextBits::clip(
        firstText(input, {"path", "file_path", "filePath", "absolutePath", "target_file"}), 1024);
    // KeepFirst keeps the first event stored under this call id. Whether it counts as a retry
    // comes from the scratch state built so far.
    batch_.putEvent(taskId_, "edit:" + id, EventMerge::KeepFirst,
                    event("EDIT", file.empty() ? "Edit" : "Edited " + file, ms,
                          SignalTracker(scratch_).editIsRetry(file),
                          OJson{{"file", file}, {"tool", name}}));
  } else if (names(lower, {"read"})) {
    turn_.read();
  }
  // Calls without an id are not remembered, so their results cannot find their command.
  if (!id.empty() && calls_.size() < kMaxCalls) {
    calls_[id] = std::move(call);
  }
}

void ClineSessionReader::toolResult(const Elem& block, std::int64_t ms) {
  const std::string id = TextBits::clip(F::str(block, "tool_use_id"), 128);
  const auto found = calls_.find(id);
  // For an unknown id, the name comes from the result block itself and the command is empty.
  const Call call = found == calls_.end() ? Call{F::str(block, "name"), {}} : found->second;
  const std::string text = F::textOf(F::get(block, "content"), 64 * 1024);
  const bool tests = !call.command.empty() && ToolOutcome::isTestCommand(call.command);
  // An error result is checked in this order: a refusal, then a test run, then any other tool
  // failure.
  if (F::flag(block, "is_error")) {
    if (ToolOutcome::isRejection(text)) {
      failed("DIFF_REJECTED", "reject:" + id, ms, "Rejected by the user",
             OJson{{"tool", call.name}, {"error", TextBits::clip(text, TextBits::kTextBytes)}});
    } else if (tests) {
      failed("TEST_FAIL", "testfail:" + id, ms, "Tests failed",
             OJson{{"test", call.command}, {"error", TextBits::clip(text, TextBits::kTextBytes)}});
    } else {
      failed("TOOL_ERROR", "toolfail:" + id, ms,
             call.name.empty() ? "Tool call failed" : call.name + " failed",
             OJson{{"tool", call.name}, {"error", TextBits::clip(text, TextBits::kTextBytes)}});
    }
  } else if (tests && ToolOutcome::reportsTestFailure(text)) {
    failed("TEST_FAIL", "testfail:" + id, ms, "Tests failed",
           OJson{{"test", call.command}, {"error", TextBits::clip(text, TextBits::kTextBytes)}});
  } else {
    SignalTracker(scratch_).success();
  }
}

void ClineSessionReader::failed(const char* type, const std::string& key, std::int64_t ms,
                                std::string summary, OJson payload) {
  // Each failure is recorded in the scratch state before its event, in the same order as the
  // results.
  SignalTracker(scratch_).failure();
  batch_.putEvent(taskId_, key, EventMerge::KeepFirst,
                  event(type, std::move(summary), ms, true, std::move(payload)));
}

void ClineSessionReader::startTurn(std::int64_t ms) {
  // The turn is keyed by its start time. For example, a prompt at 5000 opens turn "tools:5000".
  turn_.start("tools:" + std::to_string(ms), ms);
  scratch_.turnOpen = true;
}

} // namespace manager::collectors
