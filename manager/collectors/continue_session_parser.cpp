#include "manager/collectors/continue_session_parser.h"

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"
#include "manager/collectors/session_start.h"
#include "manager/collectors/signal_tracker.h"
#include "manager/collectors/simdjson_fields.h"
#include "manager/collectors/text_bits.h"
#include "manager/collectors/tool_outcome.h"
#include "manager/collectors/turn_tool_count.h"

#include <cctype>
#include <filesystem>
#include <vector>

namespace manager::collectors {

namespace {

namespace fs = std::filesystem;
using F = SimdjsonFields;
using Elem = SimdjsonFields::Elem;
using OJson = nlohmann::ordered_json;

constexpr std::size_t kOutputBytes = 64 * 1024;
constexpr auto* event = &JsonFields::event;

bool isEditTool(const std::string& lower) {
  return TextBits::contains(lower, "edit") || TextBits::contains(lower, "create_new_file") ||
         TextBits::contains(lower, "replace") || TextBits::contains(lower, "write");
}

// The text of a tool call's output: its context items' contents.
std::string outputText(const F::MaybeElem& output) {
  std::string text;
  simdjson::dom::array items;
  if (output && output->get(items) == simdjson::SUCCESS) {
    for (const Elem item : items) {
      text += F::str(item, "content");
      text += '\n';
      if (text.size() > kOutputBytes) {
        break;
      }
    }
  }
  return TextBits::clip(text, kOutputBytes);
}

std::string hashOf(const Elem& value) {
  return TextBits::hex(TextBits::hash(simdjson::minify(value)));
}

class HistoryReader {
public:
  HistoryReader(std::string taskId, IngestionBatch& batch, std::string model)
      : taskId_(std::move(taskId)), batch_(batch), model_(std::move(model)), turn_(batch, taskId_) {
  }

  // Returns whether any assistant message carried its own usage.
  bool read(const simdjson::dom::array& history, std::int64_t fileMs) {
    const std::vector<std::int64_t> times = itemTimes(history, fileMs);
    std::size_t index = 0;
    for (const Elem item : history) {
      const std::int64_t ms = times[index];
      batch_.touch(taskId_, ms);
      this->item(item, index, ms);
      ++index;
    }
    turn_.flush();
    TaskProgress& progress = batch_.task(taskId_);
    progress.openFailure = scratch_.openFailure;
    progress.turnOpen = scratch_.turnOpen;
    return usageSeen_;
  }

private:
  static std::vector<std::int64_t> itemTimes(const simdjson::dom::array& history,
                                             std::int64_t fileMs) {
    std::vector<std::optional<std::int64_t>> own;
    for (const Elem item : history) {
      const auto reasoning = F::get(item, "reasoning");
      std::optional<std::int64_t> ms;
      if (reasoning && reasoning->is_object()) {
        ms = F::instant(F::get(*reasoning, "endAt"));
        if (!ms) {
          ms = F::instant(F::get(*reasoning, "startAt"));
        }
      }
      own.push_back(ms);
    }
    std::optional<std::int64_t> first;
    for (const auto& ms : own) {
      if (ms) {
        first = ms;
        break;
      }
    }
    std::vector<std::int64_t> times;
    std::int64_t last = first.value_or(fileMs);
    for (const auto& ms : own) {
      last = ms.value_or(last);
      times.push_back(last);
    }
    return times;
  }

  void item(const Elem& item, std::size_t index, std::int64_t ms) {
    const auto message = F::get(item, "message");
    const std::string role = F::str(message, "role");
    if (role == "user") {
      const std::string text = F::textOf(F::get(*message, "content"), 4000);
      if (!text.empty()) {
        if (!prompted_) {
          prompted_ = true;
          SessionStart::record(batch_, taskId_, ms, text);
          firstPrompt_ = TextBits::firstLine(text, TextBits::kTitleBytes);
        }
        turn_.start("tools:" + std::to_string(index) + ":" + TextBits::hex(TextBits::hash(text)),
                    ms);
        scratch_.turnOpen = true;
      }
    } else if (role == "assistant") {
      usage(item, *message, index, ms);
      scratch_.turnOpen = false;
    }
    simdjson::dom::array states;
    if (item["toolCallStates"].get(states) == simdjson::SUCCESS) {
      for (const Elem state : states) {
        toolCall(state, ms);
      }
    }
    const std::string summary = F::str(item, "conversationSummary");
    if (!summary.empty()) {
      batch_.putEvent(taskId_, "compact:" + TextBits::hex(TextBits::hash(summary)),
                      EventMerge::KeepFirst,
                      event("COMPACTION", "Context compacted", ms, false,
                            OJson{{"summary", TextBits::clip(summary, TextBits::kTextBytes)}}));
    }
  }

  void usage(const Elem& item, const Elem& message, std::size_t index, std::int64_t ms) {
    const auto usage = F::get(message, "usage");
    if (!usage || !usage->is_object()) {
      return;
    }
    const auto details = F::get(*usage, "promptTokensDetails");
    const auto split = ContinueSessionParser::splitPrompt(
        F::amount(*usage, "promptTokens"), details ? F::amount(*details, "cachedTokens") : 0,
        details ? F::amount(*details, "cacheWriteTokens") : 0);
    const std::int64_t out = F::amount(*usage, "completionTokens");
    if (split.fresh + split.cacheWrite + split.cacheRead + out == 0) {
      return;
    }
    usageSeen_ = true;
    // The prompt log names the model the item was answered with.
    std::string model = model_;
    simdjson::dom::array logs;
    if (item["promptLogs"].get(logs) == simdjson::SUCCESS) {
      for (const Elem log : logs) {
        const std::string title = TextBits::clip(F::str(log, "modelTitle"), 128);
        if (!title.empty()) {
          model = title;
        }
      }
    }
    // A regenerated answer at the same place is another request: the key
    // holds the message's content as well as its place.
    batch_.putEvent(taskId_, "usage:" + std::to_string(index) + ":" + hashOf(message),
                    EventMerge::KeepFirst,
                    event("TOKEN_USAGE", "Token usage", ms, false,
                          OJson{{"model", model.empty() ? std::string("unknown") : model},
                                {"inputTokens", split.fresh},
                                {"outputTokens", out},
                                {"cacheWriteTokens", split.cacheWrite},
                                {"cacheReadTokens", split.cacheRead}}));
  }

  void toolCall(const Elem& state, std::int64_t ms) {
    const std::string id = TextBits::clip(F::str(state, "toolCallId"), 128);
    const auto call = F::get(state, "toolCall");
    const auto function = call ? F::get(*call, "function") : std::nullopt;
    const std::string name = TextBits::clip(F::str(function, "name"), 128);
    const std::string lower = TextBits::lower(name);
    const std::string status = F::str(state, "status");
    const auto args = F::get(state, "parsedArgs");
    if (id.empty() || name.empty()) {
      return;
    }
    if (status == "generating" || status == "generated" || status == "calling") {
      scratch_.turnOpen = true; // waiting for its arguments, its approval or its end
      if (status == "generating") {
        return;
      }
    }
    SignalTracker signals(scratch_);
    std::string command;
    if (lower == "run_terminal_command") {
      command = TextBits::firstLine(F::str(args, "command"), 500);
      turn_.command();
    } else if (TextBits::contains(lower, "read")) {
      turn_.read();
    } else if (isEditTool(lower)) {
      std::string file = F::str(args, "filepath");
      if (file.empty()) {
        file = F::str(args, "path");
      }
      file = TextBits::clip(file, 1024);
      batch_.putEvent(taskId_, "edit:" + id, EventMerge::KeepFirst,
                      event("EDIT", file.empty() ? "Edit" : "Edited " + file, ms,
                            signals.editIsRetry(file), OJson{{"file", file}, {"tool", name}}));
    }
    const bool tests = !command.empty() && ToolOutcome::isTestCommand(command);
    const std::string output = outputText(F::get(state, "output"));
    if (status == "canceled") {
      failed("DIFF_REJECTED", "reject:" + id, ms, "Rejected by the user",
             OJson{{"tool", name}, {"error", "canceled"}});
    } else if (status == "errored" && tests) {
      failed("TEST_FAIL", "toolfail:" + id, ms, "Tests failed",
             OJson{{"test", command}, {"error", TextBits::clip(output, TextBits::kTextBytes)}});
    } else if (status == "errored") {
      failed("TOOL_ERROR", "toolfail:" + id, ms, name + " failed",
             OJson{{"tool", name}, {"error", TextBits::clip(output, TextBits::kTextBytes)}});
    } else if (status == "done" && tests && ToolOutcome::reportsTestFailure(output)) {
      failed("TEST_FAIL", "toolfail:" + id, ms, "Tests failed",
             OJson{{"test", command}, {"error", TextBits::clip(output, TextBits::kTextBytes)}});
    } else if (status == "done") {
      signals.success();
    }
  }

  void failed(const char* type, const std::string& key, std::int64_t ms, std::string summary,
              OJson payload) {
    SignalTracker(scratch_).failure();
    batch_.putEvent(taskId_, key, EventMerge::KeepFirst,
                    event(type, std::move(summary), ms, true, std::move(payload)));
  }

public:
  [[nodiscard]] const std::string& firstPrompt() const { return firstPrompt_; }

private:
  std::string taskId_;
  IngestionBatch& batch_;
  std::string model_;
  TaskProgress scratch_;
  bool prompted_ = false;
  std::string firstPrompt_;
  bool usageSeen_ = false;
  TurnToolCount turn_;
};

} // namespace

bool ContinueSessionParser::isSessionFile(const std::string& path) {
  const fs::path p(path);
  return p.parent_path().filename() == "sessions" && p.extension() == ".json" &&
         p.filename() != "sessions.json";
}

std::string ContinueSessionParser::folderOf(std::string_view workspaceDirectory) {
  if (!workspaceDirectory.starts_with("file://")) {
    return std::string(workspaceDirectory);
  }
  const std::string_view rest = workspaceDirectory.substr(7);
  std::string folder;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 1])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2])) != 0) {
      folder += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      folder += rest[i];
    }
  }
  return folder;
}

ContinueSessionParser::PromptTokens
ContinueSessionParser::splitPrompt(std::int64_t promptTokens, std::int64_t cachedTokens,
                                   std::int64_t cacheWriteTokens) {
  if (cachedTokens + cacheWriteTokens <= promptTokens) {
    return {promptTokens - cachedTokens - cacheWriteTokens, cacheWriteTokens, cachedTokens};
  }
  return {promptTokens, cacheWriteTokens, cachedTokens};
}

void ContinueSessionParser::parse(const SourceFile& file, std::string_view record,
                                  const std::string&, IngestionBatch& batch) {
  simdjson::dom::parser parser;
  Elem doc;
  simdjson::dom::array history;
  if (parser.parse(record.data(), record.size()).get(doc) != simdjson::SUCCESS ||
      !doc.is_object() || doc["history"].get(history) != simdjson::SUCCESS) {
    batch.countMalformed(); // cut off, broken, or not a session
    return;
  }
  std::string session = F::str(doc, "sessionId");
  if (session.empty()) {
    session = fs::path(file.path).stem().string();
  }
  const std::string taskId = "CONTINUE:" + TextBits::clip(session, 128);
  HistoryReader reader(taskId, batch, TextBits::clip(F::str(doc, "chatModelTitle"), 128));
  const bool perMessageUsage = reader.read(history, file.modifiedMs);

  if (!perMessageUsage) {
    // Older sessions keep only the session's total.
    const auto usage = F::get(doc, "usage");
    if (usage && usage->is_object()) {
      const auto details = F::get(*usage, "promptTokensDetails");
      const PromptTokens split = splitPrompt(F::amount(*usage, "promptTokens"),
                                             details ? F::amount(*details, "cachedTokens") : 0,
                                             details ? F::amount(*details, "cacheWriteTokens") : 0);
      const std::int64_t out = F::amount(*usage, "completionTokens");
      if (split.fresh + split.cacheWrite + split.cacheRead + out > 0) {
        const std::string model = TextBits::clip(F::str(doc, "chatModelTitle"), 128);
        const nlohmann::json& state = batch.task(taskId).state;
        batch.putEvent(taskId, "usage:session", EventMerge::Replace,
                       event("TOKEN_USAGE", "Token usage", state.value("startMs", file.modifiedMs),
                             false,
                             OJson{{"model", model.empty() ? std::string("unknown") : model},
                                   {"inputTokens", split.fresh},
                                   {"outputTokens", out},
                                   {"cacheWriteTokens", split.cacheWrite},
                                   {"cacheReadTokens", split.cacheRead}}));
      }
    }
  }

  TaskFacts& facts = batch.facts(taskId);
  const std::string title = TextBits::firstLine(F::str(doc, "title"), TextBits::kTitleBytes);
  if (!title.empty() && title != "New Session") {
    facts.title = title;
  } else if (!reader.firstPrompt().empty()) {
    facts.title = reader.firstPrompt();
  }
  const std::string folder = folderOf(F::str(doc, "workspaceDirectory"));
  if (!folder.empty()) {
    facts.projectRoot = TextBits::clip(folder, 4096);
    facts.repoName = TextBits::baseName(folder);
  }
}

} // namespace manager::collectors
