#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace manager::collectors {

class IngestionBatch;

// The file a line came from.
struct SourceFile {
  std::string collectorId; // "CLAUDE_CODE", ...
  std::string path;
  std::int64_t modifiedMs = 0;
};

// Turns log lines into tasks and events. `lineKey` is stable for the line at
// its place in the file (a chained hash of the file's content up to it), so
// reading the same file again gives the same keys.
class LogParser {
public:
  virtual ~LogParser() = default;
  virtual void parseLine(const SourceFile& file, std::string_view line, const std::string& lineKey,
                         IngestionBatch& batch) = 0;
};

} // namespace manager::collectors
