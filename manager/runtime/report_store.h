#pragma once

#include "manager/report/report_query.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace manager {
struct CommandLine;
}

namespace manager::config {
struct Settings;
}

namespace manager::store {
class Database;
}

namespace manager::runtime {

// What `report` and `export` do before they read: the time zone their local
// days are counted in, the query their options make, and a fresh store.
class ReportStore final {
public:
  // The name of `zone` (the system's zone when none is given); throws
  // config::ConfigError for a zone the system does not know.
  [[nodiscard]] static std::string zoneName(const std::optional<std::string>& zone);
  // Makes `zone`, when given, the process's time zone. After the ingestion:
  // a log time without a zone is the system's local time, whatever zone the
  // report is read in.
  static void useZone(const std::optional<std::string>& zone);
  // The command line's days (local midnights of the zone in use) and filters.
  [[nodiscard]] static report::ReportQuery query(const CommandLine& line, std::int64_t nowMs);
  // Reads the logs once (as `ingest` does, quietly) unless `ingest` is false
  // or a serving manager keeps the store fresh itself, then opens the store
  // for reading. Null after saying why not, with the exit code in `code`.
  [[nodiscard]] static std::unique_ptr<store::Database> open(const config::Settings& settings,
                                                             bool ingest, int& code);

  // All of the above, in their order: the zone checked, the logs read, the
  // store opened, the zone used and the query made. Empty after saying why
  // not, with the exit code in `code`.
  struct Prepared {
    std::unique_ptr<store::Database> db;
    report::ReportQuery query;
    std::string zone;
  };
  [[nodiscard]] static std::optional<Prepared> prepare(const config::Settings& settings,
                                                       const CommandLine& line, int& code);
};

} // namespace manager::runtime
