/*
 * Turns each line of an Aider chat history into task state and events in an IngestionBatch, one
 * call per line in file order. A session header opens a session task and records in the file
 * task's state which session is current, so every later line looks that up and must come after its
 * header. "#### " lines open a turn and give the session its first title and start event. "> "
 * lines carry the banner model, token counts, edits, failures, undos and compactions, and other
 * lines are skipped. A token line without a cost is kept in the session's state so that a cost
 * line right after it can rewrite the same event with the cost added.
 */
#include "manager/collectors/aider_history_parser.h"

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"
#include "manager/collectors/plaintext_parser.h"
#include "manager/collectors/signal_tracker.h"
#include "manager/collectors/text_bits.h"

#include <array>
#include <cstdlib>
#include <filesystem>

namespace manager::collectors {

namespace {

using OJson = nlohmann::ordered_json;

// A pointer to the shared event builder, so the calls below read as event(type, text, ms, retry,
// payload).
constexpr auto* event = &JsonFields::event;
// The rest of a header line holds the start time that findTime reads.
constexpr std::string_view kSessionHeader = "# aider chat started at";

// Aider ends its markdown lines with two spaces (a line break).
std::string_view trimmed(std::string_view line) {
  // Strips only the line's end, so "> Tokens: 1 sent  \r" ends at "sent" and a line of blanks
  // becomes empty.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// The title a prompt gives, if any: commands other than the ones that carry
// a request ("/ask how ...") give none.
std::optional<std::string_view> titleOf(std::string_view prompt) {
  // An empty prompt or the literal "<blank>" gives no title.
  if (prompt.empty() || prompt == "<blank>") {
    return std::nullopt;
  }
  if (prompt.front() != '/') {
    return prompt;
  }
  // The trailing space and the size check need text after the command: "/ask how" gives "how",
  // while "/ask " alone or any other command such as "/add x" gives none.
  for (const std::string_view command : {"/ask ", "/code ", "/architect "}) {
    if (prompt.starts_with(command) && prompt.size() > command.size()) {
      return prompt.substr(command.size());
    }
  }
  return std::nullopt;
}

} // namespace

std::int64_t AiderHistoryParser::Usage::inputTokens(bool sentHoldsHits) const {
  // Example: 2400 sent and 1100 written gives 1300; when sent is below cacheWrite (the older
  // counting) sent is kept whole instead of going negative.
  std::int64_t input = sent >= cacheWrite ? sent - cacheWrite : sent;
  // Hits are taken off only when that leaves no negative count: 1300 with 1200 hits gives 100,
  // while 1000 with 1200 hits stays 1000.
  if (sentHoldsHits && input >= cacheHit) {
    input -= cacheHit;
  }
  return input;
}

std::optional<double> AiderHistoryParser::messageCost(std::string_view text) {
  // Only the first "Cost: $" is read; the session total after it never is.
  const std::size_t cost = text.find("Cost: $");
  if (cost == std::string_view::npos) {
    return std::nullopt;
  }
  // Seven is the length of "Cost: $": in "Cost: $0.0075 request, $0.12 session." the figure is
  // "0.0075" and the unit "request, ...".
  const std::string_view rest = text.substr(cost + 7);
  const std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view unit = rest.substr(space + 1);
  if (!unit.starts_with("message") && !unit.starts_with("request")) {
    return std::nullopt;
  }
  const std::string figure(rest.substr(0, space));
  // Digits and dots only, so signs, exponents, "inf" and "nan" are refused before strtod sees
  // them.
  if (figure.empty() || figure.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(figure.c_str(), &end);
  // The end check refuses "1.2.3", where strtod stops at the second dot; !(value >= 0) also
  // refuses NaN, and more than a million is refused.
  if (end != figure.c_str() + figure.size() || !(value >= 0) || value > 1e6) {
    return std::nullopt;
  }
  return value;
}

std::optional<AiderHistoryParser::Usage> AiderHistoryParser::usageLine(std::string_view line) {
  line = trimmed(line);
  if (line.starts_with("> ")) {
    line.remove_prefix(2);
  }
  // Both "Tokens: " at the start and " sent" somewhere in the line are required.
  if (!line.starts_with("Tokens: ") || line.find(" sent") == std::string_view::npos) {
    return std::nullopt;
  }
  Usage usage;
  usage.sent = PlaintextParser::figureBefore(line, " sent");
  usage.received = PlaintextParser::figureBefore(line, " received");
  usage.cacheWrite = PlaintextParser::figureBefore(line, " cache write");
  // "cached" in the versions before "cache hit".
  usage.cacheHit = PlaintextParser::figureBefore(line, " cache hit") +
                   PlaintextParser::figureBefore(line, " cached");
  // Empty when the cost is not on this line; parse then waits for a cost line right after.
  usage.costUsd = messageCost(line);
  return usage;
}

std::string AiderHistoryParser::bannerModel(std::string_view line) {
  line = trimmed(line);
  // The first matching label wins. The name ends at " with " or the first comma, whichever comes
  // first, or runs to the end when neither is there: "> Models: a, b" gives "a".
  for (const std::string_view label : {"> Main model: ", "> Models: ", "> Model: "}) {
    if (line.starts_with(label)) {
      const std::string_view rest = line.substr(label.size());
      const std::size_t with = rest.find(" with ");
      const std::string_view model = rest.substr(0, std::min(with, rest.find(',')));
      return TextBits::clip(model, 128);
    }
  }
  return {};
}

void AiderHistoryParser::parse(const SourceFile& file, std::string_view record,
                               const std::string& lineKey, IngestionBatch& batch) {
  // The file's first session keeps the task an earlier reading of the whole
  // file as one plain-text log gave it.
  const std::string fileTask = PlaintextParser::fileTaskId(file);
  // Nothing below runs for a line key that firstSighting refuses for the file's task.
  if (!batch.firstSighting(fileTask, lineKey)) {
    return;
  }
  const std::string_view line = trimmed(record);
  if (line.empty()) {
    return;
  }
  std::string session;
  if (line.starts_with(kSessionHeader)) {
    nlohmann::json& fileState = batch.task(fileTask).state;
    // The "opened" flag tells the first header from later ones. Later sessions get the file task
    // id plus twelve hex digits of the line key's hash, so the same header always yields the same
    // session id.
    if (fileState.value("opened", false)) {
      session = fileTask + ":" + TextBits::hex(TextBits::hash(lineKey)).substr(0, 12);
      // The session current before this header gets its turn closed and any waiting token line
      // dropped, so a cost line is never joined to another session's tokens.
      TaskProgress& previous = batch.task(fileState.value("current", fileTask));
      previous.turnOpen = false; // Aider was left
      previous.state.erase("usage");
    } else {
      session = fileTask;
      fileState["opened"] = true;
    }
    fileState["current"] = session;
    TaskProgress& progress = batch.task(session);
    // Without a time in the header, the session's events take the file's modified time.
    if (const auto ms = PlaintextParser::findTime(line)) {
      progress.state["ms"] = *ms;
    }
    // The project root is the folder that holds the history file.
    const std::filesystem::path folder = std::filesystem::path(file.path).parent_path();
    batch.facts(session).projectRoot = folder.string();
    batch.facts(session).repoName = folder.filename().string();
    batch.touch(session, progress.state.value("ms", file.modifiedMs));
    return;
  }
  // A line before any header goes to the file task itself.
  session = batch.task(fileTask).state.value("current", fileTask);
  TaskProgress& progress = batch.task(session);
  SignalTracker signals(progress);
  // Every event of a session carries the session's start time, not a time of its own.
  const std::int64_t ms = progress.state.value("ms", file.modifiedMs);
  batch.touch(session, ms);
  // Keys are a kind prefix plus the line key, so a line read again yields the same key.
  const auto put = [&](const char* prefix, EventMerge merge, store::EventRecord e) {
    batch.putEvent(session, std::string(prefix) + lineKey, merge, std::move(e));
  };

  if (line.starts_with("#### ")) { // what the person typed
    progress.turnOpen = true;
    const auto title = titleOf(line.substr(5));
    // Only the first prompt that gives a title titles the session and writes its start event;
    // later prompts still open a turn.
    if (title && !progress.state.contains("titled")) {
      progress.state["titled"] = true;
      const std::string prompt = TextBits::clip(*title, 2000);
      batch.facts(session).title = TextBits::firstLine(prompt, TextBits::kTitleBytes);
      batch.putEvent(
          session, "start", EventMerge::Replace,
          event("SESSION_START", "Session started", ms, false, OJson{{"initialQuery", prompt}}));
    }
    return;
  }
  // The waiting token line is consumed by whatever line comes next; when that line is not a cost
  // line it is handled below as usual.
  if (progress.state.contains("usage")) {
    // A cost Aider put on a line of its own right after the token line.
    const nlohmann::json usage = std::move(progress.state["usage"]);
    progress.state.erase("usage");
    const auto cost = line.starts_with("Cost: $") ? messageCost(line) : std::nullopt;
    if (cost) {
      // The payload was kept as text because the task state is plain json, which does not keep key
      // order; parsing it back as ordered_json restores the order.
      OJson payload = OJson::parse(usage["payload"].get<std::string>());
      payload["costUsd"] = *cost;
      // The token line's own key with Replace, so this event overwrites the one written without a
      // cost.
      batch.putEvent(session, usage["key"].get<std::string>(), EventMerge::Replace,
                     event("TOKEN_USAGE", "Token usage", ms, false, std::move(payload)));
      return;
    }
  }
  if (!line.starts_with("> ")) {
    return; // the model's reply: free text
  }
  // The banner is checked first, and the model it names is kept in state for the token lines that
  // follow.
  if (const std::string model = bannerModel(line); !model.empty()) {
    progress.state["model"] = model;
  } else if (const auto usage = usageLine(line)) {
    progress.turnOpen = false;
    const std::string model = progress.state.value("model", std::string("unknown"));
    OJson payload{
        {"model", model},
        {"inputTokens", usage->inputTokens(TextBits::contains(TextBits::lower(model), "deepseek"))},
        {"outputTokens", usage->received},
        {"cacheWriteTokens", usage->cacheWrite},
        {"cacheReadTokens", usage->cacheHit}};
    if (usage->costUsd) {
      payload["costUsd"] = *usage->costUsd;
    } else {
      // No cost on the token line: it waits in state, keyed as put below will key it, for a cost
      // line to follow.
      progress.state["usage"] = {{"key", "usage:" + lineKey}, {"payload", payload.dump()}};
    }
    put("usage:", EventMerge::KeepFirst,
        event("TOKEN_USAGE", "Token usage", ms, false, std::move(payload)));
  } else if (line.starts_with("> Applied edit to ")) {
    // Eighteen is the length of "> Applied edit to ".
    const std::string edited = TextBits::clip(line.substr(18), 1024);
    // editIsRetry is asked before success() records this edit.
    put("edit:", EventMerge::KeepFirst,
        event("EDIT", "Edited " + edited, ms, signals.editIsRetry(edited),
              OJson{{"file", edited}}));
    signals.success(); // the edit went in
  } else if (line.starts_with("> The LLM did not conform to the edit format")) {
    signals.failure();
    put("fail:", EventMerge::KeepFirst,
        event("TOOL_ERROR", "Edit not in the edit format", ms, true,
              OJson{{"error", TextBits::clip(line.substr(2), TextBits::kTextBytes)}}));
  } else if (line.starts_with("> Attempt to fix test errors?") ||
             line.starts_with("> Attempt to fix lint errors?")) {
    signals.failure();
    // Test and lint failures share the "testfail:" key prefix; "test" in the line picks the event
    // type and text.
    put("testfail:", EventMerge::KeepFirst,
        event(TextBits::contains(line, "test") ? "TEST_FAIL" : "TOOL_ERROR",
              TextBits::contains(line, "test") ? "Tests failed" : "Lint errors", ms, true,
              OJson{{"error", TextBits::clip(line.substr(2), TextBits::kTextBytes)}}));
  } else if (line.starts_with("> Removed: ")) { // /undo
    signals.failure();
    put("reject:", EventMerge::KeepFirst,
        event("DIFF_REJECTED", "Change undone", ms, true,
              OJson{{"error", TextBits::clip(line.substr(2), TextBits::kTextBytes)}}));
  } else if (TextBits::contains(TextBits::lower(line), "summarize chat history")) {
    put("compact:", EventMerge::KeepFirst,
        event("COMPACTION", "Context compacted", ms, false, OJson::object()));
  }
}

} // namespace manager::collectors
