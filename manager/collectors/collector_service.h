#pragma once

#include "manager/collectors/ingestion_pass.h"
#include "manager/config/settings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace manager::store {
class Database;
}

namespace manager::collectors {

// What GET /api/v1/collectors reports.
struct CollectorStatus {
  bool enabled = false;
  bool running = false;
  std::optional<std::string> agentId;
  std::vector<std::string> collectors; // ids with at least one existing folder
  std::optional<std::int64_t> lastPollMs;
  std::optional<std::int64_t> lastFlushMs; // the last poll that wrote anything
  // Set while a poll has shown no sign of life (no file listed, no
  // transaction committed) for longer than Options::stalledAfter: since when.
  std::optional<std::int64_t> stalledSinceMs;
  std::optional<std::string> lastError;
  std::int64_t malformedLines = 0;
  std::int64_t bytesRead = 0; // log bytes read since the start
  // Per collector id, since the start: lines skipped, and files that could
  // not be read or had lines skipped (each file counted once).
  struct Skips {
    std::int64_t lines = 0;
    std::int64_t files = 0;
  };
  std::map<std::string, Skips> skipped;

  // Running, and not stuck in a poll.
  [[nodiscard]] bool healthy() const { return running && !stalledSinceMs; }
};

class CollectorParsers;
class FileLister;
class ProjectRoots;
class UnterminatedLines;
struct IngestResult;

// The log collectors: one thread that polls every collector's folders, reads
// what was appended, and re-evaluates the collected tasks' status.
class CollectorService final {
public:
  struct Options {
    std::vector<config::WatchPaths> watchPaths; // resolved folders, eight tools
    std::chrono::milliseconds interval{2000};
    // How long a poll may go without a sign of life before the collectors
    // count as stalled; zero: max(60 s, 10 intervals).
    std::chrono::milliseconds stalledAfter{0};
    // How often everything is listed again, whatever the watches said.
    std::chrono::milliseconds fullListingEvery{std::chrono::minutes(5)};
  };

  CollectorService(store::Database& db, Options options);
  ~CollectorService();
  CollectorService(const CollectorService&) = delete;
  CollectorService& operator=(const CollectorService&) = delete;

  void start();
  void stop();
  // One poll of every collector, on the calling thread (the thread uses it;
  // tests and the ingest command call it directly). Returns the number of
  // events written.
  std::int64_t pollOnce();
  // Hears how far each poll got: once its files are listed, then after every
  // transaction it commits (on the polling thread; keep it quick).
  using ProgressListener = std::function<void(const IngestProgress&)>;
  void setProgressListener(ProgressListener listener);
  // Re-evaluates the statuses as of `nowMs` (the poll uses the clock).
  void noteSkips(const std::string& collectorId, const std::string& file,
                 const IngestResult& result);
  void evaluateStatuses(std::int64_t nowMs);

  [[nodiscard]] CollectorStatus status() const;

private:
  // One collector's parsers for a poll, with its folders.
  struct Reader {
    const config::WatchPaths* paths;
    std::shared_ptr<const CollectorParsers> parsers;
  };
  // What the passes of a poll add up to.
  struct PollTotals {
    std::int64_t malformed = 0;
    std::int64_t bytes = 0;
    std::int64_t events = 0;
    std::optional<std::string> error;
  };
  void loop();
  // A poll got somewhere (on the polling thread).
  void noteProgress();
  // Reads the collectors' changed files: under their folders when
  // `withFolders`, and, for a tool that writes its history into each project
  // (Aider), in the project folders `roots`.
  // Returns how far it got.
  IngestProgress runPass(const std::vector<Reader>& readers, const std::vector<std::string>& roots,
                         bool withFolders, const ProgressListener& listener, PollTotals& totals);

  store::Database& db_;
  Options options_;
  std::string agentId_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  CollectorStatus status_;
  std::unique_ptr<UnterminatedLines> unterminated_;
  std::unique_ptr<ProjectRoots> roots_; // touched by polls only
  std::unique_ptr<FileLister> lister_;  // ditto
  std::string readSettings_;            // ditto: the patterns and formats of the last poll
  std::chrono::milliseconds stalledAfter_;
  // The unfinished poll's last sign of life (its start, a listing, a
  // commit), under mutex_.
  std::optional<std::int64_t> pollAliveMs_;
  ProgressListener progressListener_;
  // Files whose skips were logged (once each), touched by polls only.
  std::set<std::string> reportedFiles_;
};

} // namespace manager::collectors
