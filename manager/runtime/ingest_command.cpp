#include "manager/runtime/ingest_command.h"

#include "manager/collectors/collector_catalog.h"
#include "manager/collectors/collector_service.h"
#include "manager/collectors/ingestion_pass.h"
#include "manager/config/settings.h"
#include "manager/runtime/command_store.h"
#include "manager/runtime/ingest_report.h"
#include "manager/runtime/instance_lock.h"
#include "manager/runtime/signal_watcher.h"
#include "manager/store/database.h"
#include "manager/util/display_width.h"
#include "manager/util/logger.h"
#include "manager/util/terminal_width.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace manager::runtime {

namespace {

// A terminal redraws the bar at most this often.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Where a run keeps its log (a line per file with skipped lines, the errors),
// in the data directory; the next run replaces it.
constexpr const char* kLogName = "ingest.log";
// Back to the start of the line, and after the bar, the rest of it cleared.
constexpr const char* kLineStart = "\r";
constexpr const char* kClearRest = "\x1b[K";

} // namespace

int IngestCommand::run(const config::Settings& settings, Output output) {
  const bool quiet = output == Output::Quiet;
  std::mutex mutex;
  collectors::CollectorService* running = nullptr;
  bool interrupted = false;
  // Before any other thread: an interruption commits what was read and ends
  // the pass between two chunks.
  SignalWatcher watcher([&](int) {
    const std::lock_guard guard(mutex);
    interrupted = true;
    if (running != nullptr) {
      running->stop();
    }
  });

  std::optional<InstanceLock> lock;
  std::unique_ptr<store::Database> db;
  if (!CommandStore::prepareFolders(settings)) {
    return 2;
  }
  try {
    lock.emplace(settings.dataDir);
  } catch (const InstanceLock::Held& error) {
    if (quiet) {
      return kServed;
    }
    // A serving manager collects these logs itself, into the same store.
    std::cerr << "quillmark-lite: " << error.what()
              << "; it collects the logs itself (stop it to run ingest)\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: " << error.what() << '\n';
    return 2;
  }
  db = CommandStore::open(settings);
  if (!db) {
    return 2;
  }

  const bool terminal = !quiet && ::isatty(STDERR_FILENO) == 1;
  collectors::CollectorService service(
      *db, {collectors::CollectorCatalog::resolve(settings.watchPaths,
                                                  config::Settings::processEnvironment()),
            std::chrono::milliseconds(settings.collectorIntervalMs)});
  collectors::IngestProgress last;
  auto drawn = std::chrono::steady_clock::time_point{};
  service.setProgressListener([&](const collectors::IngestProgress& progress) {
    last = progress;
    const auto now = std::chrono::steady_clock::now();
    if (terminal && now - drawn >= kRedrawInterval) {
      drawn = now;
      std::cerr << kLineStart << IngestReport::bar(progress, util::TerminalWidth::of(STDERR_FILENO))
                << kClearRest << std::flush;
    }
  });
  {
    const std::lock_guard guard(mutex);
    running = &service;
    if (interrupted) {
      service.stop();
    }
  }
  const auto start = std::chrono::steady_clock::now();
  // The poll's own lines (one per file with skipped lines) would break the
  // bar: they go to the run's log, which the summary points to.
  std::string logPath = settings.dataDir + "/" + kLogName;
  std::ofstream log;
  if (!quiet) {
    log.open(logPath, std::ios::trunc);
  }
  if (log.is_open()) {
    util::Logger::divert(&log);
  } else {
    logPath.clear();
    util::Logger::setQuiet(true);
  }
  service.pollOnce();
  util::Logger::divert(nullptr);
  util::Logger::setQuiet(false);
  {
    const std::lock_guard guard(mutex);
    running = nullptr;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const collectors::CollectorStatus status = service.status();
  // Every file listed was read: the bytes left are lines not ended yet, or
  // whole files read again with the same content.
  const bool finished = [&] {
    const std::lock_guard guard(mutex);
    return !interrupted && !status.lastError;
  }();
  const int columns = terminal ? util::TerminalWidth::of(STDERR_FILENO) : 0;
  if (terminal) {
    std::cerr << kLineStart << IngestReport::bar(last, columns, finished) << kClearRest << '\n';
  }
  if (!quiet) {
    for (const std::string& line :
         util::DisplayWidth::wrapped(IngestReport::summary(last, status.malformedLines, seconds),
                                     static_cast<std::size_t>(std::max(columns - 1, 0)))) {
      std::cerr << line << '\n';
    }
    for (const std::string& line : IngestReport::skippedFiles(last, logPath, columns)) {
      std::cerr << line << '\n';
    }
  }
  if (const std::lock_guard guard(mutex); interrupted) {
    if (quiet) {
      return kInterrupted;
    }
    std::cerr << "quillmark-lite: interrupted; what was read is kept, ingest again to go on\n";
    return 1;
  }
  if (status.lastError) {
    std::cerr << "quillmark-lite: " << *status.lastError << '\n';
    return 1;
  }
  return 0;
}

} // namespace manager::runtime
