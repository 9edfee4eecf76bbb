/*
 * Turns one Continue session record into batch events and task facts. parse() reads the outline,
 * dates every history item with itemTimes(), and parses the session's usage total. HistoryReader
 * then walks the items in order, emitting prompt, token usage, tool call, edit, failure and
 * compaction events, and parse() finally sets the title and project folder. One DOM parser is
 * reused for each history item, and each parse replaces the previous tree, so the total lives in a
 * second parser. A document that is cut off, broken or not a session is counted once as malformed
 * and adds nothing.
 */
#include "manager/collectors/continue_session_parser.h"

#include "manager/collectors/continue_requests.h"
#include "manager/collectors/continue_session_outline.h"
#include "manager/collectors/continue_title.h"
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
#include <map>
#include <vector>

namespace manager::collectors {

namespace {

namespace fs = std::filesystem;
using F = SimdjsonFields;
using Elem = SimdjsonFields::Elem;
using OJson = nlohmann::ordered_json;

// Cap on the text kept from one tool call's output; outputText stops reading items once past it
// and clips the result to it.
constexpr std::size_t kOutputBytes = 64 * 1024;
constexpr auto* event = &JsonFields::event;

// These are substring matches on the lower-cased name, so any name containing one of the four
// words is an edit tool, unless an earlier branch in toolCall already claimed it.
bool isEditTool(const std::string& lower) {
  return TextBits::contains(lower, "edit") || TextBits::contains(lower, "create_new_file") ||
         TextBits::contains(lower, "replace") || TextBits::contains(lower, "write");
}

// The text of a tool call's output: its context items' contents.
std::string outputText(const F::MaybeElem& output) {
  std::string text;
  simdjson::dom::array items;
  // A missing or non-array output yields "". Each item adds its "content" and a newline. The break
  // only stops reading further items once the cap is passed; clip() bounds the result.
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

// One history item, parsed where it lies in the document: the document's
// padding follows every item, so simdjson need not copy it.
simdjson::simdjson_result<Elem> parseInPlace(simdjson::dom::parser& parser, std::string_view item) {
  // `false` tells simdjson not to copy the text into its own padded buffer. Each parse reuses the
  // parser, so elements from its previous parse must no longer be used.
  return parser.parse(item.data(), item.size(), false);
}

// The time of each history item (see ContinueSessionParser); nullopt when
// an item is not valid JSON, which makes the whole document unreadable.
std::optional<std::vector<std::int64_t>> itemTimes(const std::vector<std::string_view>& history,
                                                   std::int64_t fileMs,
                                                   simdjson::dom::parser& parser) {
  std::vector<std::optional<std::int64_t>> own;
  own.reserve(history.size());
  for (const std::string_view text : history) {
    Elem item;
    if (parseInPlace(parser, text).get(item) != simdjson::SUCCESS) {
      return std::nullopt;
    }
    const auto reasoning = F::get(item, "reasoning");
    std::optional<std::int64_t> ms;
    if (reasoning && reasoning->is_object()) {
      // endAt is preferred, and startAt is used when endAt gives no time. An item without a
      // reasoning object has no time of its own.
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
  times.reserve(own.size());
  // Example: own times [none, 5, none, 9] give first = 5 and times [5, 5, 5, 9]. When no item has
  // a time, every item gets fileMs.
  std::int64_t last = first.value_or(fileMs);
  for (const auto& ms : own) {
    last = ms.value_or(last);
    times.push_back(last);
  }
  return times;
}

class HistoryReader {
public:
  // turn_ is initialised with taskId_, so taskId_ must stay declared before turn_, since members
  // initialise in declaration order.
  HistoryReader(std::string taskId, IngestionBatch& batch, std::string model)
      : taskId_(std::move(taskId)), batch_(batch), model_(std::move(model)), turn_(batch, taskId_) {
  }

  // Reads the history items (their JSON texts, each followed by readable
  // padding) dated `times`; returns whether any assistant message carried
  // its own usage.
  bool read(const std::vector<std::string_view>& history, const std::vector<std::int64_t>& times,
            simdjson::dom::parser& parser) {
    for (std::size_t index = 0; index < history.size(); ++index) {
      Elem item;
      if (parseInPlace(parser, history[index]).get(item) != simdjson::SUCCESS) {
        continue; // not so: itemTimes() parsed every item before
      }
      batch_.touch(taskId_, times[index]);
      this->item(item, index, times[index]);
    }
    // The flush comes after the last item, so the final turn is written. The scratch flags as they
    // stand after that item then become the task's.
    turn_.flush();
    TaskProgress& progress = batch_.task(taskId_);
    progress.openFailure = scratch_.openFailure;
    progress.turnOpen = scratch_.turnOpen;
    return usageSeen_;
  }

private:
  // Only a user item with non-empty text opens a turn. Its key joins the item index with a hash of
  // the text, so the same prompt at another place is another turn. The first such prompt also
  // records the session start. Tool call states and summaries are read from items of any role.
  void item(const Elem& item, std::size_t index, std::int64_t ms) {
    const auto message = F::get(item, "message");
    const std::string role = F::str(message, "role");
    if (role == "user") {
      const std::string text = F::textOf(F::get(*message, "content"), 4000);
      if (!text.empty()) {
        if (!prompted_) {
          prompted_ = true;
          SessionStart::record(batch_, taskId_, ms, text);
          firstPrompt_ = text;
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
      // The key is the summary's hash, so the same summary repeated in later items maps to a
      // single key.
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
    // This is set before the duplicate check below, so a session whose message usages were all
    // counted already still skips the session-total fallback in parse().
    usageSeen_ = true;
    // The prompt log names the model the item was answered with.
    std::string model = model_;
    // The last non-empty modelTitle among the logs wins; without one, the session's chatModelTitle
    // is used.
    simdjson::dom::array logs;
    if (item["promptLogs"].get(logs) == simdjson::SUCCESS) {
      for (const Elem log : logs) {
        const std::string title = TextBits::clip(F::str(log, "modelTitle"), 128);
        if (!title.empty()) {
          model = title;
        }
      }
    }
    // The same request in tokensGenerated, read before, counts it already
    // (see ContinueRequests).
    const std::int64_t prompt = F::amount(*usage, "promptTokens");
    // This counts identical requests. Two answers with the same model, promptTokens 1200 and
    // completionTokens 300 get occurrence 0, then 1, so each is matched against its own key. The
    // key uses the raw promptTokens, not the split.
    const int occurrence = occurrences_[ContinueRequests::requestKey(model, prompt, out, 0)]++;
    if (!batch_.countsResponse(taskId_,
                               ContinueRequests::requestKey(model, prompt, out, occurrence))) {
      return;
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

  // Calls without an id or a name are skipped. "generating" only marks the turn open. "generated"
  // and "calling" also mark it open and are still classified, but no outcome branch below matches
  // them, so they add at most an edit event and turn counts.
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
    // This is an exact name match, while the read and edit tests below match substrings. A name
    // containing "read" counts as a read even if it also holds an edit word.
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
    // A cancel is a rejection for any tool. The errored and failing-test outcomes share the
    // "toolfail:" key, so each call has one failure key whichever branch writes it.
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
  std::map<std::string, int> occurrences_; // request key (occurrence 0) -> requests seen
  TurnToolCount turn_;
};

} // namespace

// Example: ".../sessions/abc.json" is a session file; ".../sessions/sessions.json" and
// ".../other/abc.json" are not.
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
  // Example: (1000, 600, 100) gives fresh 300, cache write 100, cache read 600. With (100, 600,
  // 100) the parts exceed the prompt, so promptTokens stays whole as the fresh part: 100, 100,
  // 600.
  if (cachedTokens + cacheWriteTokens <= promptTokens) {
    return {promptTokens - cachedTokens - cacheWriteTokens, cacheWriteTokens, cachedTokens};
  }
  return {promptTokens, cacheWriteTokens, cachedTokens};
}

void ContinueSessionParser::parse(const SourceFile& file, std::string_view record,
                                  const std::string&, IngestionBatch& batch) {
  // The document is read in place, then an item at a time: beyond the
  // record itself this holds the outline's index of the document's tokens
  // for a moment, then one item's tree; never a copy of the document.
  const auto outline = ContinueSessionOutline::read(record);
  simdjson::dom::parser parser;
  // Items are parsed here once, to date them, and again by the reader. Any unreadable item makes
  // times nullopt.
  const auto times = outline ? itemTimes(outline->history, file.modifiedMs, parser) : std::nullopt;
  // A separate parser, because each item parse in `parser` would invalidate the total's element
  // while the history is read.
  simdjson::dom::parser totalParser;
  F::MaybeElem total; // the session's usage
  if (times && !outline->usage.empty()) {
    Elem usage;
    if (parseInPlace(totalParser, outline->usage).get(usage) == simdjson::SUCCESS) {
      total = usage;
    }
  }
  // An absent "usage" is accepted; one that is present but unparsable rejects the session like a
  // broken item.
  if (!times || (!outline->usage.empty() && !total)) {
    batch.countMalformed(); // cut off, broken, or not a session
    return;
  }
  std::string session = outline->sessionId;
  if (session.empty()) {
    // Without a sessionId, the file name names the task: "sessions/abc.json" gives "abc".
    session = fs::path(file.path).stem().string();
  }
  const std::string taskId = "CONTINUE:" + TextBits::clip(session, 128);
  const std::string model = TextBits::clip(outline->chatModelTitle, 128);
  HistoryReader reader(taskId, batch, model);
  const bool perMessageUsage = reader.read(outline->history, *times, parser);

  if (!perMessageUsage) {
    // Older sessions keep only the session's total.
    if (total && total->is_object()) {
      const auto details = F::get(*total, "promptTokensDetails");
      const PromptTokens split = splitPrompt(F::amount(*total, "promptTokens"),
                                             details ? F::amount(*details, "cachedTokens") : 0,
                                             details ? F::amount(*details, "cacheWriteTokens") : 0);
      const std::int64_t out = F::amount(*total, "completionTokens");
      if (split.fresh + split.cacheWrite + split.cacheRead + out > 0) {
        const nlohmann::json& state = batch.task(taskId).state;
        // One event under a fixed key, merged with Replace. It is dated by the task state's
        // "startMs" when present, else by the file's modification time.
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
  // The first prompt is only known after reader.read(), so this must follow it. The stored title
  // still wins unless nothing is left of it or it is the placeholder.
  const std::string title = ContinueTitle::of(outline->title, reader.firstPrompt());
  if (!title.empty()) {
    facts.title = title;
  }
  const std::string folder = folderOf(outline->workspaceDirectory);
  if (!folder.empty()) {
    facts.projectRoot = TextBits::clip(folder, 4096);
    facts.repoName = TextBits::baseName(folder);
  }
}

} // namespace manager::collectors
