#pragma once

#include "manager/store/records.h"

#include <string>
#include <vector>

namespace manager::store {

class Database;

// The collectors' file settings: the eight known collectors in their fixed
// order, each with its stored setting or, when none was saved, its own
// defaults (CollectorCatalog::defaultFiles: Aider's chat history as plain
// text, "*.jsonl" as JSONL for the others).
class CollectorConfigReader final {
public:
  explicit CollectorConfigReader(Database& db) : db_(db) {}
  [[nodiscard]] std::vector<CollectorConfigRecord> all();

  // "CURSOR", "CLAUDE_CODE", "WARP", "WINDSURF", "CLINE", "AIDER", "CONTINUE",
  // "GITHUB_COPILOT".
  [[nodiscard]] static const std::vector<std::string>& collectorIds();

private:
  Database& db_;
};

} // namespace manager::store
