#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>

namespace state {

// Why a query is running again. A page that keeps its content during a
// refresh tells the two apart: "invalidated" is a refresh someone asked for
// (a button, a timer), "dependency" is a cell the query watches publishing.
enum class Reload { none, invalidated, dependency };

// The outcome of asynchronous work: still loading, a value, or the failure.
// While the work runs again, the loading value keeps the last data it had
// (reloading), so that a page can go on showing it.
template <typename T> class AsyncValue final {
public:
  AsyncValue() = default; // loading

  [[nodiscard]] static AsyncValue loading() { return AsyncValue(); }
  [[nodiscard]] static AsyncValue data(T value) { return AsyncValue(std::move(value)); }
  [[nodiscard]] static AsyncValue error(std::exception_ptr failure) {
    return AsyncValue(std::move(failure));
  }

  // Loading again, for the given reason, keeping the last data (if any) of
  // this value.
  [[nodiscard]] AsyncValue reloading(Reload why) const {
    AsyncValue next;
    next.reload_ = why;
    if (const T* last = dataOrNull()) {
      next.previous_ = std::make_shared<const T>(*last);
    }
    return next;
  }

  [[nodiscard]] bool isLoading() const { return std::holds_alternative<std::monostate>(state_); }
  // Holds a finished outcome with data (not a run in progress).
  [[nodiscard]] bool hasData() const { return std::holds_alternative<T>(state_); }
  [[nodiscard]] bool hasError() const { return std::holds_alternative<std::exception_ptr>(state_); }

  // Loading for a reason other than the first run, and why.
  [[nodiscard]] Reload reloadReason() const { return isLoading() ? reload_ : Reload::none; }
  // Running again because it was invalidated (a refresh that was asked for).
  [[nodiscard]] bool isRefreshing() const { return reloadReason() == Reload::invalidated; }

  // The value; while running again, the last data it had; else null.
  [[nodiscard]] const T* dataOrNull() const {
    if (const T* current = std::get_if<T>(&state_)) {
      return current;
    }
    return previous_.get();
  }
  // The failure, or null.
  [[nodiscard]] std::exception_ptr error() const {
    const auto* failure = std::get_if<std::exception_ptr>(&state_);
    return failure != nullptr ? *failure : nullptr;
  }
  // The value (or the last data while running again); rethrows the failure,
  // or throws while loading without data.
  [[nodiscard]] const T& value() const {
    if (const auto* failure = std::get_if<std::exception_ptr>(&state_)) {
      std::rethrow_exception(*failure);
    }
    if (const T* result = dataOrNull()) {
      return *result;
    }
    throw std::logic_error("the value is still loading");
  }

private:
  explicit AsyncValue(T value) : state_(std::move(value)) {}
  explicit AsyncValue(std::exception_ptr failure) : state_(std::move(failure)) {}

  std::variant<std::monostate, T, std::exception_ptr> state_;
  std::shared_ptr<const T> previous_; // only while loading
  Reload reload_ = Reload::none;      // only while loading
};

} // namespace state
