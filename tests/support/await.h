#pragma once

#include "support/wait.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace test_support {

namespace detail {

template <typename T> struct Outcome {
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
  bool done = false;
};

// Owns the task and the outcome, so a run that outlives a timed-out wait
// writes to nothing that is gone.
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
    } else {
      outcome->value.emplace(co_await task);
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

} // namespace detail

// Runs the task to its end on the event loop and gives its result, or throws
// what it threw. A task that does not end within the time-out throws.
template <typename T>
T await(QCoro::Task<T>&& task, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  auto outcome = std::make_shared<detail::Outcome<T>>();
  (void)detail::collect<T>(std::move(task), outcome);
  if (!waitUntil([&] { return outcome->done; }, timeout)) {
    throw std::runtime_error("the task did not finish in time");
  }
  if (outcome->error) {
    std::rethrow_exception(outcome->error);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*outcome->value);
  }
}

} // namespace test_support
