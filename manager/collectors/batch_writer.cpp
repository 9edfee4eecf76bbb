#include "manager/collectors/batch_writer.h"

#include "manager/store/rollup_maintainer.h"
#include "manager/store/statement_cache.h"

namespace manager::collectors {

BatchWriter::BatchWriter(SQLite::Database& db) : db_(db), thread_([this] { loop(); }) {}

BatchWriter::~BatchWriter() {
  stop();
}

void BatchWriter::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    changed_.notify_all();
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

void BatchWriter::throwIfFailed() {
  if (failure_) {
    Failure failure = *failure_;
    failure_.reset();
    throw failure;
  }
}

void BatchWriter::submit(std::size_t file, Job job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued || failure_ || stopping_; });
  throwIfFailed();
  lastFile_ = file;
  queue_.push_back({file, std::move(job)});
  changed_.notify_all();
}

std::int64_t BatchWriter::drain() {
  submit(lastFile_, [](StatementCache&, RollupMaintainer& rollups) {
    rollups.settle();
    return std::int64_t{0};
  });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || stopping_; });
  throwIfFailed();
  const std::int64_t events = events_;
  events_ = 0;
  return events;
}

void BatchWriter::loop() {
  // The statements live and die on this thread.
  StatementCache statements(db_);
  RollupMaintainer rollups(db_, &statements);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (stopping_) {
      return;
    }
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    std::int64_t written = 0;
    std::optional<Failure> failed;
    try {
      written = next.job(statements, rollups);
    } catch (const std::exception& e) {
      failed.emplace(next.file, e.what());
    }
    lock.lock();
    busy_ = false;
    events_ += written;
    if (failed) {
      failure_ = std::move(failed);
      queue_.clear(); // what follows was parsed on top of the failed batch
    }
    changed_.notify_all();
  }
}

} // namespace manager::collectors
