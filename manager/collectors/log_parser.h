#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace manager::collectors {

class IngestionBatch;

// The file a record came from.
struct SourceFile {
  std::string collectorId; // "CLAUDE_CODE", ...
  std::string path;
  std::int64_t modifiedMs = 0;
};

// Turns log records into tasks and events.
//
// Most agents append to their logs: such a parser gets every complete new
// line once, and `key` is stable for the line at its place in the file (a
// chained hash of the file's content up to it), so reading the same file
// again gives the same keys.
//
// Some agents rewrite a JSON document whole instead (Cline's task files,
// Continue's sessions). A parser that says readsWholeFiles() gets the whole
// file as one record every time the file changed, and `key` is a hash of that
// content. Its events must carry keys of their own that stay the same from one
// version of the document to the next (a message's time stamp or id), so that
// reading the document again never adds an event twice; an event gone from a
// newer version stays collected. Such a record is followed in memory by at
// least kDocumentPadding readable bytes of no particular value, so that a
// parser can read a document of hundreds of megabytes in place (simdjson
// reads a little past the end) instead of copying it first.
class LogParser {
public:
  static constexpr std::size_t kDocumentPadding = 64;

  virtual ~LogParser() = default;
  [[nodiscard]] virtual bool readsWholeFiles() const { return false; }
  virtual void parse(const SourceFile& file, std::string_view record, const std::string& key,
                     IngestionBatch& batch) = 0;
};

} // namespace manager::collectors
