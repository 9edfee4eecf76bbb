#pragma once

#include "state/container.h"
#include "state/query_state.h"

#include <memory>
#include <utility>

namespace state {

// A query cell: an asynchronous computation whose value is loading, data or
// error (see QueryState for its runs).
template <typename T> class Query final {
public:
  using Body = typename QueryState<T>::Body;
  using State = QueryState<T>;

  explicit Query(Body body) : body_(std::move(body)) {}

  [[nodiscard]] std::shared_ptr<State> nodeIn(Container& container) const {
    return container.node<State>(this, [&] { return std::make_shared<State>(container, body_); });
  }

  [[nodiscard]] Override overrideWith(Body body) const {
    return {this, [body = std::move(body)](Container& container) -> std::shared_ptr<Node> {
              return std::make_shared<State>(container, body);
            }};
  }

private:
  Body body_;
};

} // namespace state
