#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace manager::http {

// Threads that run jobs from one queue, oldest first; an urgent job goes
// before every waiting one.
class WorkerPool final {
public:
  using Job = std::function<void()>;

  explicit WorkerPool(std::size_t threads);
  // Stops as stop() does.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(Job job, bool urgent);
  // Lets the running jobs finish, drops the waiting ones and joins the threads.
  void stop();

private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

} // namespace manager::http
