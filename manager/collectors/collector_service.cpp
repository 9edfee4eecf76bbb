/*
 * Runs the log collectors: start() launches a thread that calls pollOnce() right away and then
 * after every interval, until stop() sets stopping_ and wakes it. Each poll records the local
 * agent and builds each collector's parsers from its stored config, or the catalog defaults when
 * it has none. It then runs an ingestion pass over changed files under the watched folders and at
 * the known project roots, and a second pass over any project roots that the first pass revealed,
 * before re-evaluating task statuses. The poll's totals are folded into status_ under mutex_, and
 * status() copies them from there. pollAliveMs_ holds the poll's last sign of life, so status()
 * can report a poll that has made no progress for longer than stalledAfter_.
 */
#include "manager/collectors/collector_service.h"

#include "manager/collectors/collector_catalog.h"
#include "manager/collectors/collector_parsers.h"
#include "manager/collectors/file_finder.h"
#include "manager/collectors/file_lister.h"
#include "manager/collectors/ingestion_pass.h"
#include "manager/collectors/local_agent.h"
#include "manager/collectors/project_roots.h"
#include "manager/collectors/task_status_evaluator.h"
#include "manager/collectors/unterminated_lines.h"
#include "manager/sql/connection.h"
#include "manager/store/collector_config_reader.h"
#include "manager/store/database.h"
#include "manager/store/store_writer.h"
#include "manager/util/logger.h"
#include "manager/util/timestamps.h"

#include <algorithm>
#include <filesystem>

namespace manager::collectors {

namespace {

// A collector's id is kept when any of its folders is an existing directory; the break stops at
// the first hit, so an id with two existing folders appears once. An is_directory error counts as
// absent instead of throwing.
std::vector<std::string> existingCollectors(const std::vector<config::WatchPaths>& paths) {
  std::vector<std::string> ids;
  for (const config::WatchPaths& p : paths) {
    for (const std::string& folder : p.folders) {
      std::error_code ec;
      if (std::filesystem::is_directory(folder, ec)) {
        ids.push_back(p.collectorId);
        break;
      }
    }
  }
  return ids;
}

// Every collector's folders in order, duplicates kept, for the lister's beginPoll.
std::vector<std::string> allFolders(const std::vector<config::WatchPaths>& paths) {
  std::vector<std::string> folders;
  for (const config::WatchPaths& p : paths) {
    folders.insert(folders.end(), p.folders.begin(), p.folders.end());
  }
  return folders;
}

// A poll may take long (a first ingestion), but not without a sign of life.
std::chrono::milliseconds stalledAfter(const CollectorService::Options& options) {
  // A positive setting wins; zero or less falls back to the larger of 60 s and ten intervals. An
  // interval of 2000 ms gives max(60000, 20000) = 60000 ms, and an interval of 10 s gives 100 s.
  if (options.stalledAfter.count() > 0) {
    return options.stalledAfter;
  }
  return std::max<std::chrono::milliseconds>(std::chrono::seconds(60), options.interval * 10);
}

} // namespace

// lister_ and stalledAfter_ read options_, which is declared before them and so already holds the
// moved options.
CollectorService::CollectorService(store::Database& db, Options options)
    : db_(db), options_(std::move(options)), unterminated_(std::make_unique<UnterminatedLines>()),
      roots_(std::make_unique<ProjectRoots>()),
      lister_(std::make_unique<FileLister>(options_.fullListingEvery)),
      stalledAfter_(stalledAfter(options_)) {
  // The agent id is fixed here, so status reports it before the first poll.
  const store::AgentRecord agent =
      LocalAgent::describe(existingCollectors(options_.watchPaths), util::Timestamps::nowMs());
  agentId_ = agent.id;
  status_.agentId = agentId_;
}

CollectorService::~CollectorService() {
  stop();
}

void CollectorService::start() {
  const std::lock_guard lock(mutex_);
  // A second start() while the thread runs does nothing; after stop() has joined the thread, it is
  // no longer joinable and start() launches a fresh one.
  if (thread_.joinable()) {
    return;
  }
  // Cleared so that a restarted loop does not leave at its first wait.
  stopping_ = false;
  status_.enabled = true;
  status_.running = true;
  thread_ = std::thread([this] { loop(); });
}

void CollectorService::stop() {
  {
    const std::lock_guard lock(mutex_);
    // Set and notified under mutex_, so loop's predicate check and wait cannot miss the wake;
    // pollOnce and runPass also read it to cut a poll short.
    stopping_ = true;
    wake_.notify_all();
  }
  // Joined outside the lock, because the polling thread takes mutex_ in its wait and in
  // noteProgress.
  if (thread_.joinable()) {
    thread_.join();
  }
  const std::lock_guard lock(mutex_);
  status_.running = false;
}

void CollectorService::loop() {
  for (;;) {
    pollOnce();
    std::unique_lock lock(mutex_);
    // Returns true once stopping_ holds, whether woken or at the timeout, which ends the thread;
    // false means the interval passed and another poll follows.
    if (wake_.wait_for(lock, options_.interval, [this] { return stopping_.load(); })) {
      return;
    }
  }
}

void CollectorService::noteProgress() {
  const std::lock_guard lock(mutex_);
  pollAliveMs_ = util::Timestamps::nowMs();
}

std::int64_t CollectorService::pollOnce() {
  // The poll's start counts as its first sign of life, so a stall is measured from here.
  noteProgress();
  PollTotals totals;
  const std::vector<std::string> present = existingCollectors(options_.watchPaths);
  try {
    const std::int64_t now = util::Timestamps::nowMs();
    // Upserted on every poll with the collectors present now, so folders that appear after start
    // are reported.
    store::StoreWriter(db_).upsertAgent(LocalAgent::describe(present, now));
    const auto configs = store::CollectorConfigReader(db_).all();
    std::vector<Reader> readers;
    std::string settings; // what each collector reads, to see a change
    for (const config::WatchPaths& paths : options_.watchPaths) {
      // The defaults apply unless a stored config has the same id; if several match, the last one
      // wins.
      CollectorCatalog::Files files = CollectorCatalog::defaultFiles(paths.collectorId);
      for (const auto& config : configs) {
        if (config.collectorId == paths.collectorId) {
          files = CollectorCatalog::effectiveFiles(paths.collectorId, config.filePattern,
                                                   config.format);
        }
      }
      // NUL separators keep the field boundaries apart: pattern "ab" with format "c" differs from
      // "a" with "bc".
      settings.append(files.pattern).append(1, '\0').append(files.format).append(1, '\0');
      readers.push_back({&paths, std::make_shared<CollectorParsers>(paths.collectorId,
                                                                    files.pattern, files.format)});
    }
    // Copied under mutex_, so setProgressListener on another thread can replace it without
    // touching the one this poll uses.
    ProgressListener told;
    {
      const std::lock_guard lock(mutex_);
      told = progressListener_;
    }
    // Every listing and commit is a sign of life, whoever listens.
    const ProgressListener listener = [&](const IngestProgress& p) {
      noteProgress();
      if (told) {
        told(p);
      }
    };
    if (settings != readSettings_) {
      // Files passed over until now may be read from now on, and the
      // other way round: everything is listed again.
      lister_->listAllNextTime();
      readSettings_ = std::move(settings);
    }
    lister_->beginPoll(allFolders(options_.watchPaths));
    roots_->refresh(db_, agentId_, "AIDER");
    const std::set<std::string>& known = roots_->all();
    // The first pass reads under every collector's folders and at the project roots known before
    // it.
    const IngestProgress first = runPass(
        readers, std::vector<std::string>(known.begin(), known.end()), true, listener, totals);
    // The tasks just read may name projects not seen before: their
    // histories are read now rather than at the next poll, and the
    // listener hears of both passes as one.
    const std::vector<std::string> added = roots_->refresh(db_, agentId_, "AIDER");
    // Skipped when stopping; the second pass reads only at the newly added roots, without the
    // folders.
    if (!added.empty() && !stopping_) {
      // The outer listener receives the first pass's final progress combined with the second
      // pass's progress through IngestProgress::then.
      const ProgressListener both = [&](const IngestProgress& p) { listener(first.then(p)); };
      runPass(readers, added, false, both, totals);
    }
    if (!stopping_) {
      evaluateStatuses(util::Timestamps::nowMs()); // else at the next start's first poll
    }
  } catch (const std::exception& e) {
    // Any exception ends the poll; totals still hold what runPass added before rethrowing.
    totals.error = e.what();
    lister_->listAllNextTime(); // what this poll was told of was not all read
  }
  if (stopping_) {
    lister_->listAllNextTime(); // ditto, if the service starts again
  }
  if (totals.error) {
    util::Logger::error("collectors: " + *totals.error);
  }
  const std::lock_guard lock(mutex_);
  // With no poll in progress, status() reports no stall.
  pollAliveMs_.reset();
  status_.collectors = present;
  status_.lastPollMs = util::Timestamps::nowMs();
  // lastFlushMs moves only for a poll that wrote events.
  if (totals.events > 0) {
    status_.lastFlushMs = status_.lastPollMs;
  }
  // Replaced on every poll, so a clean poll clears the previous error, while the skip counts and
  // bytes accumulate.
  status_.lastError = totals.error;
  status_.malformedLines += totals.malformed;
  status_.bytesRead += totals.bytes;
  return totals.events;
}

IngestProgress CollectorService::runPass(const std::vector<Reader>& readers,
                                         const std::vector<std::string>& roots, bool withFolders,
                                         const ProgressListener& listener, PollTotals& totals) {
  // One pass serves every reader, and it shares unterminated_ so that unfinished lines carry over
  // between polls.
  IngestionPass pass(db_, agentId_, unterminated_.get());
  for (const Reader& reader : readers) {
    // Narrows the listing to files that this collector's parsers read.
    const auto accept = [&](const std::string& path) {
      return reader.parsers->parserFor(path) != nullptr;
    };
    const std::string projectFile = CollectorCatalog::projectFile(reader.paths->collectorId);
    std::vector<FileFinder::Found> files;
    if (!projectFile.empty()) {
      files = lister_->atRoots(roots, projectFile, accept, !withFolders);
    }
    // In the second pass, a collector with nothing at the new roots adds no files.
    if (!withFolders && files.empty()) {
      continue; // only the new projects' histories are read
    }
    if (withFolders) {
      std::vector<FileFinder::Found> under = lister_->under(reader.paths->folders, accept);
      files.insert(files.end(), std::make_move_iterator(under.begin()),
                   std::make_move_iterator(under.end()));
    }
    pass.addFiles(reader.paths->collectorId, reader.parsers, std::move(files));
  }
  // Heard once, after listing and before any commit.
  if (listener) {
    listener(pass.progress());
  }
  try {
    pass.run(
        &stopping_,
        [&](const std::string& collectorId, const std::string& file, const IngestResult& result,
            const std::optional<std::string>& failure) {
          totals.malformed += result.malformed;
          totals.bytes += result.bytesRead;
          if (failure) {
            // A failure takes precedence over an unreadable file; each later file's error
            // overwrites an earlier one, so only the last is kept.
            totals.error = failure;
          } else if (result.unreadable) {
            totals.error = "cannot read " + file + ": " + *result.unreadable;
          }
          if (failure || result.unreadable) {
            lister_->retry(file); // left for the next poll, changed or not
          }
          noteSkips(collectorId, file, result);
        },
        listener);
  } catch (...) {
    // Events committed before the exception still count; the rethrow reaches pollOnce's catch.
    totals.events += pass.progress().events;
    throw;
  }
  totals.events += pass.progress().events;
  return pass.progress();
}

void CollectorService::setProgressListener(ProgressListener listener) {
  const std::lock_guard lock(mutex_);
  progressListener_ = std::move(listener);
}

void CollectorService::noteSkips(const std::string& collectorId, const std::string& file,
                                 const IngestResult& result) {
  // A clean file touches neither the set nor the status.
  if (!result.unreadable && result.malformed == 0) {
    return;
  }
  // A log skipped in part is worth one line, not one per poll.
  constexpr std::size_t kMaxRemembered = 4096;
  // Past 4096 entries the set is cleared whole, so files logged before may be logged, and counted
  // in files, once more.
  if (reportedFiles_.size() >= kMaxRemembered) {
    reportedFiles_.clear();
  }
  const bool first = reportedFiles_.insert(file).second;
  if (first) {
    util::Logger::info(collectorId + ": " +
                       (result.unreadable ? "cannot read " + file + ": " + *result.unreadable
                                          : "skipped " + std::to_string(result.malformed) +
                                                " unreadable line(s) or document in " + file +
                                                " (not JSON, or too long or too deeply nested)"));
  }
  // status_ is locked because status() reads it from other threads.
  const std::lock_guard lock(mutex_);
  CollectorStatus::Skips& skips = status_.skipped[collectorId];
  skips.lines += result.malformed;
  skips.files += first ? 1 : 0;
}

void CollectorService::evaluateStatuses(std::int64_t nowMs) {
  // The evaluator runs inside a write on the database.
  db_.write([&](sql::Connection& db) { TaskStatusEvaluator::run(db, nowMs); });
}

CollectorStatus CollectorService::status() const {
  CollectorStatus status;
  std::optional<std::int64_t> alive;
  {
    const std::lock_guard lock(mutex_);
    status = status_;
    alive = pollAliveMs_;
  }
  // A stall shows only while running and mid-poll. With stalledAfter_ at 60000 ms and a last sign
  // at t, a call at t + 61000 reports stalledSinceMs = t.
  if (status.running && alive && util::Timestamps::nowMs() - *alive > stalledAfter_.count()) {
    status.stalledSinceMs = alive;
  }
  return status;
}

} // namespace manager::collectors
