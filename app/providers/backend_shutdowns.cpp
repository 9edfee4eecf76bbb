#include "providers/backend_shutdowns.h"

#include "services/backend_service.h"

#include <utility>

namespace providers {

namespace {

template <typename Shared> struct IdleAwaiter {
  std::shared_ptr<Shared> shared;

  [[nodiscard]] bool await_ready() const noexcept { return shared->running == 0; }
  void await_suspend(std::coroutine_handle<> waiter) { shared->waiters.push_back(waiter); }
  void await_resume() const noexcept {}
};

} // namespace

BackendShutdowns::BackendShutdowns() : shared_(std::make_shared<Shared>()) {}

void BackendShutdowns::track(std::shared_ptr<services::BackendService> service) {
  ++shared_->running;
  (void)follow(std::move(service), shared_);
}

QCoro::Task<> BackendShutdowns::settled() const {
  return wait(shared_);
}

QCoro::Task<> BackendShutdowns::wait(std::shared_ptr<Shared> shared) {
  if (shared->running == 0) {
    co_return;
  }
  // A named awaiter: built with GCC 12, the same awaiter as a temporary in
  // the co_await expression crashed here.
  IdleAwaiter<Shared> idle{shared};
  co_await idle;
}

QCoro::Task<> BackendShutdowns::follow(std::shared_ptr<services::BackendService> service,
                                       std::shared_ptr<Shared> shared) {
  try {
    co_await service->stop();
  } catch (...) {
    // A stop that fails has nothing more to wait for.
  }
  if (--shared->running == 0) {
    for (const std::coroutine_handle<> waiter : std::exchange(shared->waiters, {})) {
      waiter.resume();
    }
  }
}

} // namespace providers
