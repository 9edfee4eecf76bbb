#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace state {

class Node;

// A view's subscription to one cell, owned by the view: while it exists the
// cell is active and the view's callback runs after each publication; once
// it is destroyed (with its widget) the callback is never called again.
// Outliving the container is harmless.
class Subscription final {
public:
  Subscription() = default;
  Subscription(std::weak_ptr<Node> node, std::uint64_t id) : node_(std::move(node)), id_(id) {}
  ~Subscription() { reset(); }
  Subscription(Subscription&& other) noexcept
      : node_(std::move(other.node_)), id_(std::exchange(other.id_, 0)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      node_ = std::move(other.node_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  [[nodiscard]] bool active() const { return id_ != 0 && !node_.expired(); }
  void reset();

private:
  std::weak_ptr<Node> node_;
  std::uint64_t id_ = 0;
};

} // namespace state
