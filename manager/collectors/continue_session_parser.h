#pragma once

#include "manager/collectors/log_parser.h"

#include <string>
#include <string_view>

namespace manager::collectors {

// Continue's saved sessions, `sessions/<sessionId>.json`, which Continue
// rewrites whole: one task per session ("CONTINUE:<sessionId>") with its
// title (see ContinueTitle) and workspace folder; per history item the prompts,
// the assistant messages' usage, the tool calls and their end states, and
// conversation summaries. The index `sessions.json` beside them is not read.
//
// The files carry no time per message: an item is dated by its reasoning's
// start or end when it has one, else by the nearest dated item before it
// (items before the first dated one take that one's time), else by the file's
// modification time. Events keep the time they were first read with.
class ContinueSessionParser final : public LogParser {
public:
  [[nodiscard]] bool readsWholeFiles() const override { return true; }
  void parse(const SourceFile& file, std::string_view record, const std::string& key,
             IngestionBatch& batch) override;

  // `<folder named sessions>/<name>.json`, except the index.
  [[nodiscard]] static bool isSessionFile(const std::string& path);
  // The folder a workspace directory names: a path, or a file:// URI
  // (percent escapes decoded).
  [[nodiscard]] static std::string folderOf(std::string_view workspaceDirectory);
  // Fresh input, cache writes and cache reads of a prompt's usage. Continue
  // reports `promptTokens` with its cached and cache-written part inside for
  // most providers; when the parts exceed it, it counted only the fresh part.
  struct PromptTokens {
    std::int64_t fresh = 0;
    std::int64_t cacheWrite = 0;
    std::int64_t cacheRead = 0;
  };
  [[nodiscard]] static PromptTokens
  splitPrompt(std::int64_t promptTokens, std::int64_t cachedTokens, std::int64_t cacheWriteTokens);
};

} // namespace manager::collectors
