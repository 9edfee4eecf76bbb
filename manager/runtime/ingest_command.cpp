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
#include "manager/util/logger.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace manager::runtime {

namespace {

// A terminal redraws the bar at most this often.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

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
      std::cerr << '\r' << IngestReport::bar(progress) << std::flush;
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
  // bar; the summary counts the skips and the exit code tells of a failure.
  util::Logger::setQuiet(true);
  service.pollOnce();
  util::Logger::setQuiet(false);
  {
    const std::lock_guard guard(mutex);
    running = nullptr;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (terminal) {
    std::cerr << '\r' << IngestReport::bar(last) << '\n';
  }
  const collectors::CollectorStatus status = service.status();
  if (!quiet) {
    std::cerr << IngestReport::summary(last, status.malformedLines, seconds) << '\n';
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
