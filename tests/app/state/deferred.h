#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace test_support {

// An outcome that the test hands, when it chooses, to the coroutines waiting
// for it: lets a test hold a query's run in flight and end runs out of order.
template <typename T> class Deferred {
public:
  [[nodiscard]] QCoro::Task<T> task() const { return wait(shared_); }

  void resolve(T value) {
    shared_->value = std::move(value);
    release();
  }
  void fail(const std::string& message) {
    shared_->error = std::make_exception_ptr(std::runtime_error(message));
    release();
  }
  [[nodiscard]] std::size_t waiting() const { return shared_->waiters.size(); }

private:
  struct Shared {
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct Awaiter {
    std::shared_ptr<Shared> shared;
    [[nodiscard]] bool await_ready() const noexcept { return shared->value || shared->error; }
    void await_suspend(std::coroutine_handle<> waiter) { shared->waiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };

  static QCoro::Task<T> wait(std::shared_ptr<Shared> shared) {
    Awaiter ready{shared}; // named, as in BackendShutdowns
    co_await ready;
    if (shared->error) {
      std::rethrow_exception(shared->error);
    }
    co_return *shared->value;
  }

  void release() {
    for (const auto waiter : std::exchange(shared_->waiters, {})) {
      waiter.resume();
    }
  }

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace test_support
