/*
 * Writes parsed batches on one thread of its own, fed through a deque that a mutex and a condition
 * variable guard. submit, commit and rollBack push items, waiting for byte room in the queue. loop
 * waits for work, takes the store's writer through db_.write and calls runTransaction, which pulls
 * items with next() until a Commit or RollBack and reports through finished(). collect() hands
 * back what committed and a failure not yet collected, and resume() clears that failure. The
 * statement cache and rollup maintainer are built once on the writer thread and destroyed there
 * when it ends.
 */
#include "manager/collectors/batch_writer.h"

#include "manager/sql/connection.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/store/statement_cache.h"

#include <algorithm>

namespace manager::collectors {

namespace {

// What a queued batch counts beyond the bytes it was parsed from, so that
// batches of nothing (a document written again unchanged) queue in bounded
// numbers too.
constexpr std::int64_t kBatchOverheadBytes = 16 << 10;

} // namespace

// thread_ is the last member, so every other member is set before loop starts on the new thread.
BatchWriter::BatchWriter(store::Database& db) : db_(db), thread_([this] { loop(); }) {}

BatchWriter::~BatchWriter() {
  stop();
}

void BatchWriter::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // Queued jobs are dropped here, so the thread's next() returns nothing and an open transaction
    // is rolled back.
    queue_.clear();
    queuedBytes_ = 0;
    changed_.notify_all();
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

void BatchWriter::push(Queued item, bool throwIfFailed) {
  std::unique_lock lock(mutex_);
  // There is room when the queue is empty (so a batch over the limit still goes), when it fits, or
  // when a failure or stop means nothing would drain the queue.
  changed_.wait(lock, [this, &item] {
    return queue_.empty() || queuedBytes_ + item.bytes <= kMaxQueuedBytes || failure_ || stopping_;
  });
  // rollBack passes false, so it queues even after a failure and never throws.
  if (failure_ && throwIfFailed) {
    throw *failure_;
  }
  if (stopping_) {
    return;
  }
  queuedBytes_ += item.bytes;
  queue_.push_back(std::move(item));
  changed_.notify_all();
}

void BatchWriter::submit(std::uint64_t transaction, std::size_t file, std::int64_t bytes, Job job) {
  // A negative size counts as zero; each batch adds 16 KiB, so an empty one counts 16384 bytes.
  push({Kind::Job, transaction, file, std::max<std::int64_t>(bytes, 0) + kBatchOverheadBytes,
        std::move(job)},
       true);
}

void BatchWriter::commit(std::uint64_t transaction) {
  push({Kind::Commit, transaction, 0, 0, nullptr}, true);
}

void BatchWriter::rollBack(std::uint64_t transaction) {
  push({Kind::RollBack, transaction, 0, 0, nullptr}, false);
}

BatchWriter::Report BatchWriter::collect(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) {
    // Waits until the writer is idle, not merely until the queue is empty.
    changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || stopping_; });
  }
  Report report;
  report.committed.swap(committed_);
  // A failure is handed out once; a later failure sets the flag back.
  if (failure_ && !failureCollected_) {
    report.failure = failure_;
    failureCollected_ = true;
  }
  return report;
}

void BatchWriter::resume() {
  const std::lock_guard lock(mutex_);
  failure_.reset();
  failureCollected_ = false;
}

std::optional<BatchWriter::Queued> BatchWriter::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
  if (stopping_) {
    return std::nullopt;
  }
  Queued item = std::move(queue_.front());
  queue_.pop_front();
  queuedBytes_ -= item.bytes;
  // Set before the lock is released, so collect(true) never sees an empty queue while this item is
  // still running.
  busy_ = true;
  changed_.notify_all(); // the queue has room
  return item;
}

void BatchWriter::finished(std::optional<Committed> committed, std::optional<Failure> failure) {
  const std::lock_guard lock(mutex_);
  if (committed) {
    committed_.push_back(*committed);
  }
  if (failure) {
    failure_ = std::move(failure);
    failureCollected_ = false;
    queue_.clear(); // what follows was parsed on top of the failed batch
    queuedBytes_ = 0;
  }
  busy_ = false;
  changed_.notify_all();
}

void BatchWriter::runTransaction(sql::Connection& db, StatementCache& statements,
                                 std::optional<RollupMaintainer>& rollups) {
  bool begun = false;
  std::uint64_t transaction = 0;
  std::optional<std::size_t> file;
  std::int64_t events = 0;
  // begun guards ROLLBACK, so a roll-back with no BEGIN issued only rebuilds the maintainer.
  const auto rollBack = [&] {
    // The tasks it watched were those of the transaction undone.
    rollups.emplace(db, &statements);
    if (begun) {
      begun = false;
      db.exec("ROLLBACK");
    }
  };
  try {
    for (;;) {
      std::optional<Queued> item = next();
      if (!item) {
        rollBack(); // stopping
        finished(std::nullopt, std::nullopt);
        return;
      }
      transaction = item->transaction;
      // A RollBack that comes before any job ends the transaction without ever beginning one.
      if (item->kind == Kind::RollBack) {
        rollBack();
        finished(std::nullopt, std::nullopt);
        return;
      }
      // BEGIN comes with the first job or commit; a transaction of no jobs still runs BEGIN then
      // COMMIT.
      if (!begun) {
        db.exec("BEGIN");
        begun = true;
      }
      if (item->kind == Kind::Commit) {
        // The aggregates are settled before COMMIT, so their writes are part of the same
        // transaction.
        rollups->settle();
        file.reset(); // a failing commit is no file's fault
        db.exec("COMMIT");
        finished(Committed{transaction, events}, std::nullopt);
        return;
      }
      file = item->file;
      // The file is noted before the job runs, so a throwing job is blamed on its own file.
      events += item->job(statements, *rollups);
    }
  } catch (const std::exception& e) {
    try {
      rollBack();
    } catch (const std::exception&) {
      // SQLite already rolled back what a failed commit left open.
    }
    // The transaction number is that of the last item taken, and the file that of the last job
    // started, or none when the commit failed.
    finished(std::nullopt, Failure(file, transaction, e.what()));
  }
}

void BatchWriter::loop() {
  // The statements live and die on this thread, for the whole pass.
  std::optional<StatementCache> statements;
  std::optional<RollupMaintainer> rollups;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Waiting happens outside db_.write, so the writer lock is not held while idle.
      changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      if (stopping_) {
        break;
      }
    }
    try {
      // One db_.write per transaction, so other writers get the lock between transactions.
      db_.write([&](sql::Connection& db) {
        if (!statements) {
          statements.emplace(db, &db_.pricer());
          rollups.emplace(db, &*statements);
        }
        runTransaction(db, *statements, rollups);
      });
    } catch (const std::exception& e) {
      // The writer connection could not be had at all.
      finished(std::nullopt, Failure(std::nullopt, 0, e.what()));
    }
  }
  if (statements) {
    try {
      // The maintainer and cache are destroyed with the connection held; if it cannot be had they
      // are destroyed anyway.
      db_.write([&](sql::Connection&) {
        rollups.reset();
        statements.reset();
      });
    } catch (const std::exception&) {
      rollups.reset();
      statements.reset();
    }
  }
}

} // namespace manager::collectors
