/*
 * Opens the source store read-only and the target database with the price file, then hands both to
 * store::StoreCopier. The copier's progress callback redraws a bar on stderr, and its stop
 * callback polls a flag that the SignalWatcher sets. The watcher is created before either store is
 * opened, so a SIGINT or SIGTERM during the copy sets the flag and asks the copier to stop,
 * instead of ending the process. Opening failures return 2 and a copy that throws returns 1. A
 * copy that returns prints a summary, then returns 1 if interrupted and 0 otherwise.
 */
#include "manager/runtime/migrate_command.h"

#include "manager/config/settings.h"
#include "manager/pricing/price_file.h"
#include "manager/runtime/ingest_report.h"
#include "manager/runtime/signal_watcher.h"
#include "manager/store/database.h"
#include "manager/store/store_copier.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace manager::runtime {

namespace {

// Caps redraws at ten a second, so frequent progress calls do not flood stderr.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// One line: the gauge, then the counts, e.g. 40 of 200 tasks with 12000 events gives "<gauge>
// 40/200 tasks  12000 events". snprintf truncates anything past 159 characters at the buffer size.
std::string bar(const store::StoreCopier::Progress& progress) {
  char text[160];
  std::snprintf(text, sizeof text, "%s  %lld/%lld tasks  %lld events",
                IngestReport::gauge(progress.tasksDone, progress.tasksTotal).c_str(),
                static_cast<long long>(progress.tasksDone),
                static_cast<long long>(progress.tasksTotal),
                static_cast<long long>(progress.eventsCopied));
  return text;
}

} // namespace

int MigrateCommand::run(const config::Settings& settings, const std::string& from,
                        const std::string& to) {
  // An empty target is refused before any signal handling is installed or any store is opened.
  if (to.empty()) {
    std::cerr << "quillmark-lite: migrate needs a PostgreSQL database: --to postgresql://... "
                 "or QUILLMARK_DATABASE_URL\n";
    return 2;
  }
  // Written by the watcher's thread and read by the copier's stop callback, so it must be atomic.
  std::atomic<bool> interrupted{false};
  SignalWatcher watcher([&](int) { interrupted = true; });

  std::unique_ptr<store::Database> source;
  std::unique_ptr<store::Database> target;
  try {
    source = store::Database::openReadOnly(from);
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: cannot open the store to copy " << from << ": " << error.what()
              << '\n';
    return 2;
  }
  try {
    target = std::make_unique<store::Database>(to, pricing::PriceFile::load(settings.dataDir));
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: cannot open the database " << store::Database::displayed(to)
              << ": " << error.what() << '\n';
    return 2;
  }

  // The bar overwrites itself with '\r', which only works on a terminal; redirected stderr gets
  // only the final summary.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  // Starts at the epoch, so the first progress call is always more than 100 ms later and always
  // draws.
  auto drawn = std::chrono::steady_clock::time_point{};
  const auto start = std::chrono::steady_clock::now();
  store::StoreCopier::Progress last;
  try {
    last = store::StoreCopier(*source, *target)
               .run(
                   [&](const store::StoreCopier::Progress& progress) {
                     const auto now = std::chrono::steady_clock::now();
                     if (terminal && now - drawn >= kRedrawInterval) {
                       drawn = now;
                       std::cerr << '\r' << bar(progress) << std::flush;
                     }
                   },
                   [&] { return interrupted.load(); });
  } catch (const std::exception& error) {
    // Ends the half-drawn bar line so the error starts on a fresh line.
    if (terminal) {
      std::cerr << '\n';
    }
    std::cerr << "quillmark-lite: the copy stopped: " << error.what()
              << "; what was copied is kept, run migrate again to go on\n";
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Drawn again from the final progress, because the last callback may have fallen inside the 100
  // ms window and been skipped.
  if (terminal) {
    std::cerr << '\r' << bar(last) << '\n';
  }
  // "Already there" is tasksDone minus tasksCopied: with 200 done and 150 copied, 50 were already
  // in the target.
  std::fprintf(stderr,
               "copied %lld tasks (%lld already there) with %lld events, and %lld file "
               "records, into %s in %.1f s\n",
               static_cast<long long>(last.tasksCopied),
               static_cast<long long>(last.tasksDone - last.tasksCopied),
               static_cast<long long>(last.eventsCopied),
               static_cast<long long>(last.fileRowsCopied), store::Database::displayed(to).c_str(),
               seconds);
  // The summary above is printed even when interrupted, because the copier returned what it had
  // done; only the exit code differs.
  if (interrupted.load()) {
    std::cerr << "quillmark-lite: interrupted; what was copied is kept, run migrate again to "
                 "go on\n";
    return 1;
  }
  // Skipped file positions are only a warning, and the exit code stays 0.
  if (!last.filesSkipped.empty()) {
    std::cerr << "quillmark-lite: file positions not copied: " << last.filesSkipped << '\n';
  }
  return 0;
}

} // namespace manager::runtime
