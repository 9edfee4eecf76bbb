#include "manager/collectors/continue_requests.h"

#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/json_fields.h"
#include "manager/collectors/log_parser.h"
#include "manager/collectors/text_bits.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace manager::collectors {

namespace {

using F = SimdjsonFields;
using OJson = nlohmann::ordered_json;

// Names (or name parts) of the code-completion models Continue's tab
// autocompletion is set up with; a chat model's name holds none of them.
constexpr std::array<std::string_view, 7> kCompletionMarks{
    "codestral", "starcoder", "stable-code", "codegemma", "autocomplete", "fim", "granite-code"};

// The line keys of the records already matched to a request key, for the
// whole install (any file, any day).
constexpr std::string_view kClaimScope = "CONTINUE:requests";

struct Kind {
  const char* id;
  const char* title;
};
constexpr Kind kAutocomplete{"autocomplete", "Continue autocomplete, "};
constexpr Kind kChat{"chat", "Continue chat and edits, "};

} // namespace

std::string ContinueRequests::modelKey(std::string_view model) {
  const std::size_t slash = model.rfind('/');
  if (slash != std::string_view::npos) {
    model.remove_prefix(slash + 1);
  }
  std::string key;
  for (const char c : model) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return key;
}

std::string ContinueRequests::requestKey(std::string_view model, std::int64_t promptTokens,
                                         std::int64_t generatedTokens, int occurrence) {
  return "continue:" + modelKey(model) + ":" + std::to_string(promptTokens) + ":" +
         std::to_string(generatedTokens) + "#" + std::to_string(occurrence);
}

bool ContinueRequests::isCompletionModel(std::string_view model) {
  const std::string lower = TextBits::lower(model);
  for (const std::string_view mark : kCompletionMarks) {
    if (TextBits::contains(lower, mark)) {
      return true;
    }
  }
  // A base (not instruction-tuned) model: "qwen2.5-coder:1.5b-base".
  std::size_t at = 0;
  while ((at = lower.find("base", at)) != std::string::npos) {
    const bool before = at == 0 || std::isalnum(static_cast<unsigned char>(lower[at - 1])) == 0;
    const std::size_t end = at + 4;
    const bool after =
        end == lower.size() || std::isalnum(static_cast<unsigned char>(lower[end])) == 0;
    if (before && after) {
      return true;
    }
    at = end;
  }
  return false;
}

std::string ContinueRequests::utcDay(std::int64_t ms) {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
  const year_month_day ymd(day);
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text.data();
}

void ContinueRequests::record(const SourceFile& file, const F::Elem& line,
                              const std::string& lineKey, IngestionBatch& batch) {
  // The file's path scopes its line keys: the records of two files may
  // begin alike. The day a record falls in plays no part, so a record dated
  // by its file is not counted again when the file's time moves.
  const std::string lineScope = file.collectorId + ":tokens:" + file.path;
  if (!batch.firstSighting(lineScope, lineKey)) {
    return;
  }
  const std::string model = TextBits::clip(F::str(line, "model"), 128);
  const std::int64_t prompt = F::amount(line, "promptTokens");
  const std::int64_t generated = F::amount(line, "generatedTokens");
  if (prompt + generated <= 0) {
    return; // a cancelled request: nothing was used
  }
  const std::int64_t ms = F::instant(F::get(line, "timestamp")).value_or(file.modifiedMs);
  const bool chat = !isCompletionModel(model);
  const Kind kind = chat ? kChat : kAutocomplete;
  const std::string day = utcDay(ms);
  const std::string taskId = file.collectorId + ":" + kind.id + ":" + day;
  if (chat) {
    // The first occurrence of the request key no earlier record took.
    for (int occurrence = 0;; ++occurrence) {
      const std::string key = requestKey(model, prompt, generated, occurrence);
      if (!batch.firstSighting(std::string(kClaimScope), key)) {
        continue;
      }
      if (!batch.countsResponse(taskId, key)) {
        return; // a session's request: the session counts it
      }
      break;
    }
  }
  batch.touch(taskId, ms);
  batch.facts(taskId).title = kind.title + day;
  OJson payload{{"model", model.empty() ? std::string("unknown") : model},
                {"inputTokens", prompt},
                {"outputTokens", generated},
                {"cacheWriteTokens", 0},
                {"cacheReadTokens", 0}};
  const std::string provider = TextBits::clip(F::str(line, "provider"), 64);
  if (!provider.empty()) {
    payload["provider"] = provider;
  }
  batch.putEvent(taskId, "tokens:" + TextBits::hex(TextBits::hash(file.path)) + ":" + lineKey,
                 EventMerge::KeepFirst,
                 JsonFields::event("TOKEN_USAGE", "Token usage", ms, false, std::move(payload)));
}

} // namespace manager::collectors
