#pragma once

#include "state/container.h"
#include "state/node.h"
#include "state/ref.h"

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

namespace state {

// A plain cell: a value computed synchronously from other cells. When it is
// computed again, the clean-up actions registered for the previous value run
// first. A computation that throws makes the cell fail: reading or watching
// it then throws the same error, so the failure reaches every cell that
// watches it.
template <typename T> class Cell final {
public:
  using Body = std::function<T(Ref&)>;

  class State final : public Node {
  public:
    State(Container& container, Body body) : Node(container), body_(std::move(body)) {}

    [[nodiscard]] T get() const {
      if (const auto* failure = std::get_if<std::exception_ptr>(&value_)) {
        std::rethrow_exception(*failure);
      }
      return std::get<T>(value_);
    }

  protected:
    void compute(Reload /*why*/) override {
      Ref ref(container_, *this);
      try {
        value_ = body_(ref);
      } catch (...) {
        value_ = std::current_exception();
      }
      ref.close();
      published();
    }

  private:
    Body body_;
    std::variant<std::monostate, T, std::exception_ptr> value_;
  };

  explicit Cell(Body body) : body_(std::move(body)) {}

  [[nodiscard]] std::shared_ptr<State> nodeIn(Container& container) const {
    return container.node<State>(this, [&] { return std::make_shared<State>(container, body_); });
  }

  // The same cell, computed by `body` instead, in one container.
  [[nodiscard]] Override overrideWith(Body body) const {
    return {this, [body = std::move(body)](Container& container) -> std::shared_ptr<Node> {
              return std::make_shared<State>(container, body);
            }};
  }

private:
  Body body_;
};

} // namespace state
