#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::store {
class Database;
class RollupMaintainer;
class StatementCache;
} // namespace manager::store

namespace manager::collectors {

using store::RollupMaintainer;
using store::StatementCache;

// The writing half of ingestion: a thread of its own that writes parsed
// batches with the store's writer connection, in the order they were
// submitted, while the caller parses the next ones. The caller numbers its
// transactions and ends each with commit(); the thread begins a transaction
// at its first batch, settles the aggregates and commits at its end, and
// takes the writer lock only for that long, so other writers get their turn
// between transactions. The caller goes on parsing the next transaction while
// the last one settles and commits, and learns what committed from collect().
//
// The aggregates follow a whole transaction at once: jobs watch the tasks they
// write to with the writer's RollupMaintainer, and the commit settles it, so a
// task or an hour that many batches touch is read and rewritten once. After a
// failed write the transaction is rolled back, the jobs queued behind it are
// dropped, and the writer refuses work until the caller collected the
// failure and called resume().
class BatchWriter final {
public:
  // Writes one batch; returns the number of events it wrote.
  using Job = std::function<std::int64_t(StatementCache&, RollupMaintainer&)>;

  // A write that failed: the file whose batch it was (none when the commit
  // itself failed), and the transaction that was rolled back.
  class Failure final : public std::runtime_error {
  public:
    Failure(std::optional<std::size_t> file, std::uint64_t transaction, const std::string& what)
        : std::runtime_error(what), file_(file), transaction_(transaction) {}
    [[nodiscard]] std::optional<std::size_t> file() const { return file_; }
    [[nodiscard]] std::uint64_t transaction() const { return transaction_; }

  private:
    std::optional<std::size_t> file_;
    std::uint64_t transaction_;
  };

  struct Committed {
    std::uint64_t transaction;
    std::int64_t events; // written by its jobs
  };
  struct Report {
    std::vector<Committed> committed; // oldest first
    std::optional<Failure> failure;   // after the commits listed
  };

  explicit BatchWriter(store::Database& db);
  ~BatchWriter();
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Queues a job of transaction `transaction` for the batch of file `file`
  // (the caller's numbering), parsed from `bytes` of logs, waiting while the
  // queue is full. Throws the failure of an earlier job until resume().
  void submit(std::uint64_t transaction, std::size_t file, std::int64_t bytes, Job job);
  // Ends transaction `transaction`: it commits once its jobs ran.
  void commit(std::uint64_t transaction);
  // Ends transaction `transaction` without writing it; never throws.
  void rollBack(std::uint64_t transaction);
  // What committed since the last call, and a failure if one happened. With
  // `wait`, first waits until every job and every end queued was done.
  Report collect(bool wait);
  // Takes work again after a failure was collected.
  void resume();
  // Ends the thread, rolling back an open transaction and dropping the jobs
  // not run yet.
  void stop();

  // How much of the logs the queued batches may have been parsed from. The
  // writer's end of a transaction (settling the aggregates, the commit) is a
  // long step; meanwhile the parsing thread goes on up to this far, rather
  // than a few batches and then waiting. A batch larger than this (a chunk
  // of one long log) still queues when the queue is empty.
  static constexpr std::int64_t kMaxQueuedBytes = std::int64_t{12} << 20;

private:
  enum class Kind { Job, Commit, RollBack };
  struct Queued {
    Kind kind;
    std::uint64_t transaction;
    std::size_t file;
    std::int64_t bytes;
    Job job;
  };
  void push(Queued item, bool throwIfFailed);
  // Runs one transaction from its first queued item to its end.
  void runTransaction(sql::Connection& db, StatementCache& statements,
                      std::optional<RollupMaintainer>& rollups);
  // Waits for the next item; none when stopping.
  std::optional<Queued> next();
  void finished(std::optional<Committed> committed, std::optional<Failure> failure);
  void loop();

  store::Database& db_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  std::int64_t queuedBytes_ = 0; // of the jobs in queue_
  bool busy_ = false;            // inside a transaction, or running an item
  bool stopping_ = false;
  std::vector<Committed> committed_;
  std::optional<Failure> failure_;
  bool failureCollected_ = false;
  std::thread thread_;
};

} // namespace manager::collectors
