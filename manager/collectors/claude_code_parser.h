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

  // Whether a failed tool result's text says the user refused the call.
  [[nodiscard]] static bool isRejection(std::string_view errorText);
  // Whether a shell command runs tests.
  [[nodiscard]] static bool isTestCommand(std::string_view command);

private:
  // What a file's path says, worked out once per file rather than per line.
  // A line belongs to the session whose "<session>/subagents/" folder holds
  // its transcript, else to its sessionId, else to the file's stem. A line's
  // uuid is unique in the project folder holding the sessions
  // ("CLAUDE_CODE project:<folder>"), whose forks are written beside them;
  // the project is empty when the file has no folder.
  struct PathFacts {
    std::string path;
    std::string subagentSession;
    std::string stemSession;
    std::string project;
  };
  const PathFacts& factsOf(const std::string& path);

  PathFacts facts_;
};

} // namespace manager::collectors
