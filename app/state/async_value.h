#pragma once

#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

namespace state {

// The outcome of asynchronous work: still loading, a value, or the failure.
template <typename T> class AsyncValue final {
public:
  AsyncValue() = default; // loading

  [[nodiscard]] static AsyncValue loading() { return AsyncValue(); }
  [[nodiscard]] static AsyncValue data(T value) { return AsyncValue(std::move(value)); }
  [[nodiscard]] static AsyncValue error(std::exception_ptr failure) {
    return AsyncValue(std::move(failure));
  }

  [[nodiscard]] bool isLoading() const { return std::holds_alternative<std::monostate>(state_); }
  [[nodiscard]] bool hasData() const { return std::holds_alternative<T>(state_); }
  [[nodiscard]] bool hasError() const { return std::holds_alternative<std::exception_ptr>(state_); }

  // The value, or null while loading or failed.
  [[nodiscard]] const T* dataOrNull() const { return std::get_if<T>(&state_); }
  // The failure, or null.
  [[nodiscard]] std::exception_ptr error() const {
    const auto* failure = std::get_if<std::exception_ptr>(&state_);
    return failure != nullptr ? *failure : nullptr;
  }
  // The value; rethrows the failure, or throws while still loading.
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
};

} // namespace state
