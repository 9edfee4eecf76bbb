/*
 * Prepares what the report and export commands need before reading. The zone name is checked
 * against the zoneinfo files, an optional quiet ingestion pass runs, and the store is opened
 * read-only. Then the zone becomes the process's TZ, and the command line's days become
 * millisecond bounds. prepare runs these steps in that order. The ingestion runs while the system
 * zone is still in force, and the query is made after useZone, because localMidnight uses mktime,
 * which reads the process zone. Failures are printed to stderr and leave the exit code in the out
 * parameter.
 */
#include "manager/runtime/report_store.h"

#include "manager/command_line.h"
#include "manager/config/settings.h"
#include "manager/runtime/ingest_command.h"
#include "manager/store/database.h"
#include "manager/util/timestamps.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace manager::runtime {

namespace {

// Only an absolute TZDIR is used; an unset, empty or relative value falls back to the system
// folder.
std::string zoneFolder() {
  const char* dir = std::getenv("TZDIR");
  return dir != nullptr && dir[0] == '/' ? dir : "/usr/share/zoneinfo";
}

// The local zone's name: TZ when set, else what /etc/localtime links to.
std::string systemZone() {
  // A leading ':' is stripped, so TZ=":UTC" gives "UTC".
  if (const char* tz = std::getenv("TZ"); tz != nullptr && tz[0] != '\0') {
    return tz[0] == ':' ? tz + 1 : tz;
  }
  char target[256];
  // readlink does not NUL-terminate, so one byte is kept spare and the returned length is used. A
  // failure or a non-link returns -1 and falls through to UTC.
  const ssize_t size = ::readlink("/etc/localtime", target, sizeof target - 1);
  if (size > 0) {
    const std::string link(target, static_cast<std::size_t>(size));
    const std::size_t at = link.find("zoneinfo/");
    if (at != std::string::npos) {
      // 9 is the length of "zoneinfo/", so what follows it is the zone name, e.g.
      // ".../zoneinfo/America/New_York" gives "America/New_York".
      return link.substr(at + 9);
    }
  }
  return "UTC";
}

// The first instant of the local day "YYYY-MM-DD", `days` days later.
std::int64_t localMidnight(const std::string& day, int days) {
  // Expects "YYYY-MM-DD" (stoi throws otherwise). mktime normalises an out-of-range day, so the
  // 31st plus one rolls into the next month. tm_isdst -1 lets it work out daylight saving from the
  // zone.
  std::tm tm{};
  tm.tm_year = std::stoi(day.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(day.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(day.substr(8, 2)) + days;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

} // namespace

std::string ReportStore::zoneName(const std::optional<std::string>& zone) {
  if (!zone) {
    return systemZone();
  }
  struct stat info {};
  // "UTC" needs no file; any other name must be a regular file under the zone folder.
  if (*zone != "UTC" &&
      (::stat((zoneFolder() + "/" + *zone).c_str(), &info) != 0 || !S_ISREG(info.st_mode))) {
    throw config::ConfigError("unknown time zone '" + *zone + "'");
  }
  return *zone;
}

void ReportStore::useZone(const std::optional<std::string>& zone) {
  if (zone) {
    ::setenv("TZ", zone->c_str(), 1);
  }
  // Runs even without a zone, so the process re-reads TZ from its environment.
  tzset();
}

report::ReportQuery ReportStore::query(const CommandLine& line, std::int64_t nowMs) {
  report::ReportQuery query;
  query.nowMs = nowMs;
  if (line.sinceDay) {
    query.fromMs = localMidnight(*line.sinceDay, 0);
  }
  if (line.untilDay) {
    // The until day is inclusive: its bound is one millisecond before the next local midnight.
    query.toMs = localMidnight(*line.untilDay, 1) - 1;
  }
  query.sourceTool = line.sourceTool;
  query.agentId = line.agentId;
  query.model = line.model;
  query.project = line.project;
  return query;
}

std::unique_ptr<store::Database> ReportStore::open(const config::Settings& settings, bool ingest,
                                                   int& code) {
  if (ingest) {
    const int ingested = IngestCommand::run(settings, IngestCommand::Output::Quiet);
    // The pass blocked SIGINT and SIGTERM for its own watcher; what follows
    // may simply be interrupted again.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Lets a later SIGINT or SIGTERM end the report the ordinary way.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    // Only an interrupted pass stops here; any other result falls through to opening the store.
    if (ingested == IngestCommand::kInterrupted) {
      code = ingested;
      return nullptr;
    }
    // A file that could not be read was named on stderr; the rest is in the
    // store. A store that cannot be used fails again below and says why.
  }
  try {
    return store::Database::openReadOnly(settings.storeLocation());
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: cannot open the database "
              << store::Database::displayed(settings.storeLocation()) << ": " << error.what()
              << '\n';
    code = 2;
    return nullptr;
  }
}

std::optional<ReportStore::Prepared> ReportStore::prepare(const config::Settings& settings,
                                                          const CommandLine& line, int& code) {
  Prepared prepared;
  try {
    prepared.zone = zoneName(line.timezone);
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: " << error.what() << '\n';
    code = 2;
    return std::nullopt;
  }
  // Ingests unless the command line set noIngest.
  prepared.db = open(settings, !line.noIngest, code);
  if (!prepared.db) {
    return std::nullopt;
  }
  // Only after open, so the ingestion pass read log times in the system's zone, not the report's.
  useZone(line.timezone);
  prepared.query = query(line, util::Timestamps::nowMs());
  return prepared;
}

} // namespace manager::runtime
