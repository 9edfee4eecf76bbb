#pragma once

#include "manager/collectors/log_parser.h"

#include <string>
#include <string_view>

namespace manager::collectors {

// Claude Code's JSONL session transcripts: one task per session
// ("CLAUDE_CODE:<sessionId>"), sub-agent transcripts counted into the session
// that launched them.
class ClaudeCodeParser final : public LogParser {
public:
  void parse(const SourceFile& file, std::string_view line, const std::string& lineKey,
             IngestionBatch& batch) override;

  // The session a line belongs to: the folder of a "<session>/subagents/"
  // transcript, else the line's sessionId, else the file's stem.
  [[nodiscard]] static std::string sessionOf(const std::string& path, std::string_view sessionId);
  // The scope in which a line's uuid is unique: the project folder holding the
  // sessions ("CLAUDE_CODE project:<folder>"), whose forks are written beside
  // them; empty when the file has no folder.
  [[nodiscard]] static std::string projectOf(const std::string& path);
  // Whether a failed tool result's text says the user refused the call.
  [[nodiscard]] static bool isRejection(std::string_view errorText);
  // Whether a shell command runs tests.
  [[nodiscard]] static bool isTestCommand(std::string_view command);
};

} // namespace manager::collectors
