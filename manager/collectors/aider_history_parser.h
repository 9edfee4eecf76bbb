#pragma once

#include "manager/collectors/log_parser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace manager::collectors {

// Aider's chat history (".aider.chat.history.md", one per project): each
// "# aider chat started at <local time>" begins a session, which is a task.
// The banner after it names the model ("Main model: X with diff edit
// format"; "Model:" and "Models:" in older versions), "#### " lines are what
// the person typed, and lines that begin with "> " are Aider's own output:
// its token lines, edits, edit-format failures and test fixes. The model's
// replies between them are free text and are never read for signals.
//
// The first session of a file keeps the file's task id (as when the whole
// file was one task) and remembers which session the file is in, so lines
// appended later go to the right one.
class AiderHistoryParser final : public LogParser {
public:
  void parse(const SourceFile& file, std::string_view line, const std::string& lineKey,
             IngestionBatch& batch) override;

  // What one of Aider's token lines says. `sent` counts what Aider says was
  // sent; inputTokens() is the part of it that was neither written to nor
  // read from the cache.
  struct Usage {
    std::int64_t sent = 0;
    std::int64_t received = 0;
    std::int64_t cacheWrite = 0;
    std::int64_t cacheHit = 0;
    std::optional<double> costUsd; // "Cost: $0.01 message" ("request" in older versions)
    // Aider adds its cache writes to what it says it sent (versions before
    // it did not, and then said they sent less than they wrote); the cache
    // hits are beside it, except for DeepSeek, whose prompt count holds them
    // (`sentHoldsHits`).
    [[nodiscard]] std::int64_t inputTokens(bool sentHoldsHits) const;
  };
  // "Tokens: 1,536 sent, 211 received. Cost: $0.0075 request, ..." and
  // "Tokens: 2.4k sent, 1.1k cache write, 1.2k cache hit, 311 received."
  // (a leading "> " is allowed); nothing for other lines.
  [[nodiscard]] static std::optional<Usage> usageLine(std::string_view line);
  // The message's cost in "Cost: $0.01 message, $0.02 session."
  [[nodiscard]] static std::optional<double> messageCost(std::string_view text);
  // The model a banner line names ("> Main model: gpt-4o with diff edit
  // format"), or "" for other lines.
  [[nodiscard]] static std::string bannerModel(std::string_view line);
};

} // namespace manager::collectors
