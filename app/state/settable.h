#pragma once

#include "state/container.h"
#include "state/node.h"

#include <functional>
#include <memory>
#include <utility>

namespace state {

// A settable cell: a value that views replace directly (Container::set).
// Each replacement by a different value is published; a value equal to the
// held one (by T's equality) changes nothing. Invalidating it restores the
// initial value.
template <typename T> class Settable final {
public:
  using Initial = std::function<T()>;

  class State final : public Node {
  public:
    State(Container& container, Initial initial)
        : Node(container), initial_(std::move(initial)), value_(initial_()) {}

    [[nodiscard]] T get() const { return value_; }

    void set(T value) {
      if (value == value_) {
        return;
      }
      value_ = std::move(value);
      published();
    }

  protected:
    void compute(Reload why) override {
      if (why != Reload::none) {
        value_ = initial_();
      }
      published();
    }

  private:
    Initial initial_;
    T value_;
  };

  explicit Settable(Initial initial) : initial_(std::move(initial)) {}

  [[nodiscard]] std::shared_ptr<State> nodeIn(Container& container) const {
    return container.node<State>(this,
                                 [&] { return std::make_shared<State>(container, initial_); });
  }

private:
  Initial initial_;
};

} // namespace state
