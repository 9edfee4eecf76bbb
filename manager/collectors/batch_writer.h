#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace SQLite {
class Database;
}

namespace manager::store {
class RollupMaintainer;
class StatementCache;
} // namespace manager::store

namespace manager::collectors {

using store::RollupMaintainer;
using store::StatementCache;

// The writing half of ingestion: a thread of its own that writes parsed
// batches to the writer connection, in the order they were submitted, while
// the caller parses the next ones. Both work inside the caller's transaction
// (SQLite serialises the connection's calls); the caller commits once
// drain() returned. The aggregates follow the whole transaction at once:
// jobs watch the tasks they write to with the writer's RollupMaintainer, and
// drain() settles it, so a task or an hour that many batches touch is read
// and rewritten once. After a failed write the remaining jobs are dropped
// and the failure is thrown to the caller, which rolls the transaction back.
class BatchWriter final {
public:
  // Writes one batch; returns the number of events it wrote.
  using Job = std::function<std::int64_t(StatementCache&, RollupMaintainer&)>;

  // A write that failed, and the file whose batch it was.
  class Failure final : public std::runtime_error {
  public:
    Failure(std::size_t file, const std::string& what) : std::runtime_error(what), file_(file) {}
    [[nodiscard]] std::size_t file() const { return file_; }

  private:
    std::size_t file_;
  };

  explicit BatchWriter(SQLite::Database& db);
  ~BatchWriter();
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Queues a job for the batch of file `file` (the caller's numbering),
  // waiting while the queue is full. Throws the Failure of an earlier job.
  void submit(std::size_t file, Job job);
  // Waits until every submitted job ran and the aggregates were brought in
  // step with them. Returns the events they wrote since the last drain(), or
  // throws the Failure of one of them.
  std::int64_t drain();
  // Ends the thread, dropping the jobs not run yet.
  void stop();

private:
  static constexpr std::size_t kMaxQueued = 4;
  struct Queued {
    std::size_t file;
    Job job;
  };
  void loop();
  void throwIfFailed();

  SQLite::Database& db_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::int64_t events_ = 0;
  std::optional<Failure> failure_;
  std::size_t lastFile_ = 0; // a failure to settle is the last batch's
  std::thread thread_;
};

} // namespace manager::collectors
