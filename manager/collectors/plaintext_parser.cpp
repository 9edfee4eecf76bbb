/*
 * Parses plain-text log lines into one task per file: each line may update the task's remembered
 * time, root and model, and at most one pattern, tried in a fixed order, turns it into an event
 * keyed by a kind prefix and the line's key. Helpers pull a time stamp from the head of a line and
 * token counts written as figures such as "2.4k" before a label.
 */
#include "manager/collectors/plaintext_parser.h"

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"
#include "manager/collectors/signal_tracker.h"
#include "manager/collectors/text_bits.h"
#include "manager/util/timestamps.h"

#include <cctype>
#include <ctime>
#include <filesystem>
#include <limits>

namespace manager::collectors {

namespace {

using OJson = nlohmann::ordered_json;

constexpr auto* event = &JsonFields::event;

// False when the n characters from `at` run past the end, so callers may index them after a true
// result.
bool digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) {
    return false;
  }
  for (std::size_t i = at; i < at + n; ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i])) == 0) {
      return false;
    }
  }
  return true;
}

int num(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

} // namespace

// Every line of one path maps to the same task: the collector id, a colon and the first 12 hex
// digits of the path's hash.
std::string PlaintextParser::fileTaskId(const SourceFile& file) {
  return file.collectorId + ":" + TextBits::hex(TextBits::hash(file.path)).substr(0, 12);
}

std::int64_t PlaintextParser::figureBefore(std::string_view line, std::string_view label) {
  const std::size_t at = line.find(label);
  if (at == std::string_view::npos || at == 0) {
    return 0;
  }
  // The figure is the text between the last space before the label and the label: for " sent" in
  // "Tokens: 2.4k sent" it is "2.4k".
  const std::size_t space = line.rfind(' ', at - 1);
  const std::size_t begin = space == std::string_view::npos ? 0 : space + 1;
  return tokenFigure(line.substr(begin, at - begin));
}

std::int64_t PlaintextParser::tokenFigure(std::string_view figure) {
  // Whole digits with optional thousands commas, then an optional fraction,
  // then an optional "k" (thousand) or "M" (million); computed in integers,
  // so "2.4k" is 2,400 exactly.
  std::int64_t scale = 1;
  if (!figure.empty() && (figure.back() == 'k' || figure.back() == 'K')) {
    scale = 1000;
    figure.remove_suffix(1);
  } else if (!figure.empty() && (figure.back() == 'M' || figure.back() == 'm')) {
    scale = 1000000;
    figure.remove_suffix(1);
  }
  const std::size_t point = figure.find('.');
  const std::string_view whole = figure.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : figure.substr(point + 1);
  // An empty whole part, more than 15 digits and commas, more than 6 fraction digits, or a point
  // with nothing after it gives 0.
  if (whole.empty() || whole.size() > 15 || fraction.size() > 6 ||
      (point != std::string_view::npos && fraction.empty())) {
    return 0;
  }
  std::int64_t units = 0;
  for (const char c : whole) {
    if (c == ',') {
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      return 0;
    }
    units = units * 10 + (c - '0');
  }
  if (whole.front() == ',' || whole.back() == ',') {
    return 0;
  }
  std::int64_t tenths = 0; // the fraction in units of 10^-fraction.size()
  std::int64_t denominator = 1;
  for (const char c : fraction) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      return 0;
    }
    tenths = tenths * 10 + (c - '0');
    denominator *= 10;
  }
  // Rejects wholes whose scaled value could pass half the int64 range, leaving room for the
  // fraction term.
  if (units > std::numeric_limits<std::int64_t>::max() / scale / 2) {
    return 0;
  }
  // Rounded to the nearest token when the fraction is finer than the scale.
  return units * scale + (tenths * scale * 2 + denominator) / (denominator * 2);
}

std::optional<std::int64_t> PlaintextParser::findTime(std::string_view line) {
  // Only start positions within the first 200 characters are tried, each needing 19 characters of
  // YYYY-MM-DD HH:MM:SS with a space or T between date and time.
  for (std::size_t i = 0; i + 19 <= line.size() && i < 200; ++i) {
    if (!(digits(line, i, 4) && line[i + 4] == '-' && digits(line, i + 5, 2) &&
          line[i + 7] == '-' && digits(line, i + 8, 2) &&
          (line[i + 10] == ' ' || line[i + 10] == 'T') && digits(line, i + 11, 2) &&
          line[i + 13] == ':' && digits(line, i + 14, 2) && line[i + 16] == ':' &&
          digits(line, i + 17, 2))) {
      continue;
    }
    std::size_t end = i + 19;
    if (end < line.size() && line[end] == '.') {
      ++end;
      while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) != 0) {
        ++end;
      }
    }
    const bool zoned =
        end < line.size() &&
        (line[end] == 'Z' || ((line[end] == '+' || line[end] == '-') && digits(line, end + 1, 2)));
    if (zoned) {
      std::size_t zoneEnd = end + 1;
      if (line[end] != 'Z') {
        zoneEnd = end + 3;
        if (zoneEnd < line.size() && line[zoneEnd] == ':') {
          ++zoneEnd;
        }
        zoneEnd += digits(line, zoneEnd, 2) ? 2 : 0;
      }
      std::string iso(line.substr(i, zoneEnd - i));
      // Puts T between date and time so the string is in ISO 8601 form even when the line used a
      // space.
      iso[10] = 'T';
      if (auto ms = util::Timestamps::parse(iso)) {
        return ms;
      }
    }
    // Without a zone, or when the zoned text fails to parse, the fields are read as local time;
    // tm_isdst -1 lets mktime decide daylight saving, and a time it rejects moves the scan to the
    // next position.
    std::tm local{};
    local.tm_year = num(line, i, 4) - 1900;
    local.tm_mon = num(line, i + 5, 2) - 1;
    local.tm_mday = num(line, i + 8, 2);
    local.tm_hour = num(line, i + 11, 2);
    local.tm_min = num(line, i + 14, 2);
    local.tm_sec = num(line, i + 17, 2);
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t != static_cast<std::time_t>(-1)) {
      return static_cast<std::int64_t>(t) * 1000;
    }
  }
  return std::nullopt;
}

void PlaintextParser::parse(const SourceFile& file, std::string_view line,
                            const std::string& lineKey, IngestionBatch& batch) {
  const std::string taskId = fileTaskId(file);
  // Returns at once when the batch's firstSighting says false for this task and line key.
  if (!batch.firstSighting(taskId, lineKey)) {
    return;
  }
  TaskProgress& progress = batch.task(taskId);
  SignalTracker signals(progress);
  // A line's time is kept in the task state, so later lines without one reuse it; before any is
  // found, the file's modification time is used.
  if (const auto found = findTime(line)) {
    progress.state["ms"] = *found;
  }
  const std::int64_t ms = progress.state.value("ms", file.modifiedMs);
  batch.touch(taskId, ms);
  // The folder holding the file becomes the task's project root and its name the repo name, set
  // once per task.
  if (!progress.state.contains("root")) {
    const std::filesystem::path folder = std::filesystem::path(file.path).parent_path();
    progress.state["root"] = folder.string();
    batch.facts(taskId).projectRoot = folder.string();
    batch.facts(taskId).repoName = folder.filename().string();
  }
  // Only the first 4000 bytes are lowercased, so case-blind checks see that much, while checks on
  // `line` itself see all of it.
  const std::string lower = TextBits::lower(line.substr(0, 4000));
  const auto put = [&](const char* prefix, EventMerge merge, store::EventRecord e) {
    batch.putEvent(taskId, std::string(prefix) + lineKey, merge, std::move(e));
  };

  // The branches are tried in order and only the first match counts: a token line that also says
  // ERROR is counted as usage, not failure.
  if (line.starts_with("#### ")) { // Aider: a prompt line
    progress.turnOpen = true;
    const std::string prompt = TextBits::clip(line.substr(5), 2000);
    // Only the task's first prompt sets the title and the session start, whose key is the fixed
    // "start".
    if (!progress.state.contains("titled")) {
      progress.state["titled"] = true;
      batch.facts(taskId).title = TextBits::firstLine(prompt, 200);
      batch.putEvent(
          taskId, "start", EventMerge::Replace,
          event("SESSION_START", "Session started", ms, false, OJson{{"initialQuery", prompt}}));
    }
  } else if (line.starts_with("# aider chat started at")) {
    progress.turnOpen = false;
  } else if (const auto model = line.find("Main model: "); model != std::string_view::npos) {
    const std::string_view rest = line.substr(model + 12);
    // The model is the text after the label up to the next space, clipped to 128 bytes, and names
    // the later usage events.
    progress.state["model"] = TextBits::clip(rest.substr(0, rest.find(' ')), 128);
  } else if (line.starts_with("> Tokens: ") || line.starts_with("Tokens: ")) {
    progress.turnOpen = false;
    const std::int64_t hit = figureBefore(line, " cache hit");
    OJson payload{{"model", progress.state.value("model", std::string("unknown"))},
                  {"inputTokens", figureBefore(line, " sent")},
                  {"outputTokens", figureBefore(line, " received")},
                  {"cacheWriteTokens", figureBefore(line, " cache write")},
                  {"cacheReadTokens", hit}};
    put("usage:", EventMerge::KeepFirst,
        event("TOKEN_USAGE", "Token usage", ms, false, std::move(payload)));
  } else if (const auto applied = line.find("Applied edit to ");
             applied != std::string_view::npos) {
    const std::string edited = TextBits::clip(line.substr(applied + 16), 1024);
    put("edit:", EventMerge::KeepFirst,
        event("EDIT", "Edited " + edited, ms, signals.editIsRetry(edited),
              OJson{{"file", edited}}));
    signals.success(); // the edit went in
  } else if (TextBits::contains(lower, "attempt to fix test errors") ||
             (TextBits::contains(lower, "test") && TextBits::contains(line, "FAILED"))) {
    signals.failure();
    put("testfail:", EventMerge::KeepFirst,
        event("TEST_FAIL", "Tests failed", ms, true,
              OJson{{"error", TextBits::clip(line, TextBits::kTextBytes)}}));
  } else if (TextBits::contains(lower, "did not conform to the edit format") ||
             TextBits::contains(lower, "attempt to fix lint errors") ||
             TextBits::contains(line, "ERROR") || TextBits::contains(lower, "[error]")) {
    // Here "ERROR" must be in capitals, while the other phrases match in any case.
    signals.failure();
    put("fail:", EventMerge::KeepFirst,
        event("TOOL_ERROR", "Failed", ms, true,
              OJson{{"error", TextBits::clip(line, TextBits::kTextBytes)}}));
  } else if (line.starts_with("> Removed: ") || TextBits::contains(lower, "rejected by the user")) {
    signals.failure();
    put("reject:", EventMerge::KeepFirst,
        event("DIFF_REJECTED", "Change undone", ms, true,
              OJson{{"error", TextBits::clip(line, TextBits::kTextBytes)}}));
  } else if (TextBits::contains(lower, "starting to summarize chat history")) {
    put("compact:", EventMerge::KeepFirst,
        event("COMPACTION", "Context compacted", ms, false, OJson::object()));
  }
}

} // namespace manager::collectors
