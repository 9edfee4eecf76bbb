/*
 * Runs submitted jobs on a fixed set of threads that share one mutex and two deques. The first
 * thread serves only the urgent deque; every other thread takes urgent jobs first and then
 * ordinary ones, oldest first. submit() queues under the lock and then notifies. stop() sets the
 * flag, drops queued jobs and joins each thread.
 */
#include "manager/http/worker_pool.h"

namespace manager::http {

WorkerPool::WorkerPool(std::size_t threads) {
  // One slot for the urgent lane's thread plus one per worker.
  threads_.reserve(threads + 1);
  threads_.emplace_back([this] { work(true); });
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { work(false); });
  }
}

WorkerPool::~WorkerPool() {
  stop();
}

void WorkerPool::submit(Job job, bool urgent) {
  {
    const std::lock_guard lock(mutex_);
    (urgent ? urgent_ : jobs_).push_back(std::move(job));
  }
  // Whichever comes first takes an urgent job; the other finds nothing and
  // waits again.
  if (urgent) {
    wakeUrgent_.notify_one();
  }
  wake_.notify_one();
}

void WorkerPool::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    urgent_.clear();
  }
  wake_.notify_all();
  wakeUrgent_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

void WorkerPool::work(bool urgentOnly) {
  // The urgent thread waits on wakeUrgent_ alone, so submitting an ordinary job never wakes it.
  std::condition_variable& wake = urgentOnly ? wakeUrgent_ : wake_;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake.wait(lock,
                [&] { return stopping_ || !urgent_.empty() || (!urgentOnly && !jobs_.empty()); });
      // Stopping wins over queued work; stop() has already emptied both deques by then.
      if (stopping_) {
        return;
      }
      // For the urgent-only thread the wait predicate ensures urgent_ is not empty here, so it
      // never takes from jobs_.
      std::deque<Job>& from = urgent_.empty() ? jobs_ : urgent_;
      job = std::move(from.front());
      from.pop_front();
    }
    // Run outside the lock, so other threads can take jobs meanwhile.
    job();
  }
}

} // namespace manager::http
