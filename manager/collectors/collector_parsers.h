#pragma once

#include "manager/collectors/log_parser.h"

#include <memory>
#include <string>

namespace manager::collectors {

// The parsers of one collector, and which of them reads a file found under
// its folders.
//
// The stored pattern and format say how the tool's appended logs are read:
// files whose names match the pattern go line by line to the tool's JSONL
// parser ("jsonl": Claude Code's and Continue's dev data have their own, the
// other tools the generic one) or to the plain-text parser ("plaintext";
// Aider's chat history has its own).
//
// Two tools keep JSON documents that they rewrite whole instead: Cline's task
// and session files and Continue's sessions. Their dedicated parsers read
// those documents by their known names whatever the pattern and format say,
// and a file with such a name is never read as lines.
class CollectorParsers final {
public:
  CollectorParsers(const std::string& collectorId, std::string pattern, const std::string& format);
  ~CollectorParsers();
  CollectorParsers(const CollectorParsers&) = delete;
  CollectorParsers& operator=(const CollectorParsers&) = delete;

  // The parser that reads `path`, or nullptr when the collector does not read it.
  [[nodiscard]] LogParser* parserFor(const std::string& path) const;

private:
  std::string collectorId_;
  std::string pattern_;
  std::unique_ptr<LogParser> lines_;
  std::unique_ptr<LogParser> documents_; // none for tools without whole-file documents
};

} // namespace manager::collectors
