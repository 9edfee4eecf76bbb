#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace manager::http {

// Threads that run jobs from one queue, oldest first. Urgent jobs (a health
// check) have a lane of their own: a thread that runs nothing else, so one is
// answered even while every worker runs a slow job. A worker that comes free
// also takes the waiting urgent jobs before the others.
class WorkerPool final {
public:
  using Job = std::function<void()>;

  // `threads` workers, and the urgent lane's thread besides.
  explicit WorkerPool(std::size_t threads);
  // Stops as stop() does.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(Job job, bool urgent);
  // Lets the running jobs finish, drops the waiting ones and joins the threads.
  void stop();

private:
  void work(bool urgentOnly);

  std::mutex mutex_;
  std::condition_variable wake_;       // a job of either kind waits
  std::condition_variable wakeUrgent_; // an urgent job waits
  std::deque<Job> jobs_;
  std::deque<Job> urgent_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

} // namespace manager::http
