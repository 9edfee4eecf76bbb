/*
 * Builds, once per collector, the parsers its files may need: a line parser chosen by format first
 * and then by id, and for "CLINE" and "CONTINUE" also a document parser for whole-file formats.
 * parserFor sends a path to the document parser when that id's own file test accepts it, else to
 * the line parser when the file name matches the pattern, else returns null.
 */
#include "manager/collectors/collector_parsers.h"

#include "manager/collectors/aider_history_parser.h"
#include "manager/collectors/claude_code_parser.h"
#include "manager/collectors/cline_parser.h"
#include "manager/collectors/continue_dev_data_parser.h"
#include "manager/collectors/continue_session_parser.h"
#include "manager/collectors/file_finder.h"
#include "manager/collectors/generic_jsonl_parser.h"
#include "manager/collectors/plaintext_parser.h"

namespace manager::collectors {

CollectorParsers::CollectorParsers(const std::string& collectorId, std::string pattern,
                                   const std::string& format)
    : collectorId_(collectorId), pattern_(std::move(pattern)) {
  // Format is checked before id, so a "plaintext" setting overrides the parser an id would get for
  // JSONL.
  if (format == "plaintext" && collectorId == "AIDER") {
    lines_ = std::make_unique<AiderHistoryParser>();
  } else if (format == "plaintext") {
    lines_ = std::make_unique<PlaintextParser>();
  } else if (collectorId == "CLAUDE_CODE") {
    lines_ = std::make_unique<ClaudeCodeParser>();
  } else if (collectorId == "CONTINUE") {
    lines_ = std::make_unique<ContinueDevDataParser>();
  } else {
    lines_ = std::make_unique<GenericJsonlParser>();
  }
  // Other ids leave documents_ null, and parserFor never returns it for them because only these
  // two ids can set document.
  if (collectorId == "CLINE") {
    documents_ = std::make_unique<ClineParser>();
  } else if (collectorId == "CONTINUE") {
    documents_ = std::make_unique<ContinueSessionParser>();
  }
}

CollectorParsers::~CollectorParsers() = default;

LogParser* CollectorParsers::parserFor(const std::string& path) const {
  const bool document = (collectorId_ == "CLINE" && ClineParser::isTaskFile(path)) ||
                        (collectorId_ == "CONTINUE" && ContinueSessionParser::isSessionFile(path));
  if (document) {
    return documents_.get();
  }
  // Matches only the name after the last '/'; with no '/', rfind gives npos and npos + 1 wraps to
  // 0, so the whole path is matched.
  if (FileFinder::matches(pattern_, path.substr(path.rfind('/') + 1))) {
    return lines_.get();
  }
  return nullptr;
}

} // namespace manager::collectors
