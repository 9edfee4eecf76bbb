#pragma once

#include "state/async_value.h"
#include "state/container.h"
#include "state/node.h"
#include "state/ref.h"
#include "state/run_token.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace state {

// The state of one query: its asynchronous value and its runs.
//
// Each computation is a run. The body watches its cells synchronously and
// returns a task; the value turns to loading (keeping the last data, and
// saying why it runs again) and the task's outcome becomes the value when it
// ends. A new run never cancels one in flight, but only the latest run's
// outcome is kept: an older run that ends late is dropped. A body that throws
// before returning its task makes the value that error at once.
//
// The task is driven by a free coroutine that holds the node weakly, so a
// run may outlive its container. The body must not be a lambda coroutine
// with captures (the captures die with the body's copy); a plain function
// that returns a coroutine taking its inputs by value is safe.
template <typename T> class QueryState final : public Node {
public:
  using Body = std::function<QCoro::Task<T>(Ref&)>;

  QueryState(Container& container, Body body) : Node(container), body_(std::move(body)) {}

  [[nodiscard]] AsyncValue<T> get() const { return value_; }

protected:
  void compute(Reload why) override {
    const std::uint64_t run = ++*latest_;
    Ref ref(container_, *this, RunToken(latest_, run));
    std::optional<QCoro::Task<T>> task;
    try {
      task.emplace(body_(ref));
    } catch (...) {
      ref.close();
      value_ = AsyncValue<T>::error(std::current_exception());
      published();
      return;
    }
    ref.close();
    value_ = value_.reloading(why);
    published();
    (void)drive(std::move(*task),
                std::weak_ptr<QueryState>(std::static_pointer_cast<QueryState>(shared_from_this())),
                run);
  }

private:
  static QCoro::Task<> drive(QCoro::Task<T> task, std::weak_ptr<QueryState> self,
                             std::uint64_t run) {
    std::optional<AsyncValue<T>> outcome;
    try {
      outcome.emplace(AsyncValue<T>::data(co_await task));
    } catch (...) {
      outcome.emplace(AsyncValue<T>::error(std::current_exception()));
    }
    const std::shared_ptr<QueryState> node = self.lock();
    if (!node || *node->latest_ != run) {
      co_return; // superseded, or the container is gone
    }
    node->value_ = std::move(*outcome);
    node->published();
  }

  Body body_;
  AsyncValue<T> value_;
  std::shared_ptr<std::uint64_t> latest_ = std::make_shared<std::uint64_t>(0);
};

} // namespace state
