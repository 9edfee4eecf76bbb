#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace manager::collectors {

// What a Continue session document holds at its top level, read in place:
// the session's texts, its total usage and where each history item lies in
// the document. A session file keeps every tool output and context item, so
// it grows to hundreds of megabytes; building it whole as a tree took three
// times its size in memory. The outline holds views into the document, and
// the history items are parsed one at a time afterwards.
struct ContinueSessionOutline {
  std::string sessionId;
  std::string title;
  std::string chatModelTitle;
  std::string workspaceDirectory;
  std::string_view usage;                // the JSON text of "usage"; empty when absent
  std::vector<std::string_view> history; // the JSON text of each item, in order

  // The outline of `record`, a whole-file record (followed by
  // LogParser::kDocumentPadding readable bytes); nullopt when it is not one
  // JSON object with a "history" array. Of a member given twice the first
  // counts. The values of other members are skipped over, not checked.
  [[nodiscard]] static std::optional<ContinueSessionOutline> read(std::string_view record);
};

} // namespace manager::collectors
