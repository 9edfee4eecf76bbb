/*
 * Merges saved collector settings with built-in defaults. All stored rows are first read into a
 * map by id, and then the fixed id list decides which entries appear and in what order.
 */
#include "manager/store/collector_config_reader.h"

#include "manager/collectors/collector_catalog.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"

#include <map>

namespace manager::store {

const std::vector<std::string>& CollectorConfigReader::collectorIds() {
  static const std::vector<std::string> kIds{"CURSOR", "CLAUDE_CODE", "WARP",     "WINDSURF",
                                             "CLINE",  "AIDER",       "CONTINUE", "GITHUB_COPILOT"};
  return kIds;
}

std::vector<CollectorConfigRecord> CollectorConfigReader::all() {
  std::map<std::string, CollectorConfigRecord> stored;
  db_.read([&](sql::Connection& db) {
    sql::Statement rows(db, "SELECT collector_id, file_pattern, format FROM collector_configs");
    while (rows.executeStep()) {
      CollectorConfigRecord record{rows.getColumn(0).getString(), rows.getColumn(1).getString(),
                                   rows.getColumn(2).getString()};
      // A repeated collector_id keeps the last row read.
      stored[record.collectorId] = record;
    }
  });
  std::vector<CollectorConfigRecord> configs;
  // Rows whose id is not in collectorIds() are dropped, and an id with no row takes
  // CollectorCatalog's defaults, so the result has exactly one entry per known id.
  for (const std::string& id : collectorIds()) {
    const auto it = stored.find(id);
    if (it != stored.end()) {
      configs.push_back(it->second);
    } else {
      const auto files = collectors::CollectorCatalog::defaultFiles(id);
      configs.push_back({id, files.pattern, files.format});
    }
  }
  return configs;
}

} // namespace manager::store
