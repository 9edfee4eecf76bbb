#pragma once

#include "state/node.h"
#include "state/run_token.h"

#include <functional>
#include <stdexcept>
#include <utility>

namespace state {

class Container;

// What a cell's computation is given: watch other cells (and be computed
// again when they publish), read them once, register clean-up actions for
// the value being computed. A Ref is valid only while the computation runs
// synchronously: a query's body watches what it needs and then returns its
// task, which must not use the Ref (pass values into the coroutine instead).
class Ref final {
public:
  Ref(Container& container, Node& self, RunToken run = {})
      : container_(container), self_(self), run_(std::move(run)) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  // The cell's current value, subscribing to it.
  template <typename Cell> auto watch(const Cell& cell) {
    check();
    auto node = cell.nodeIn(container_);
    // Up to date first: its own first publication is not a change for us.
    node->ensureFresh();
    self_.watch(*node);
    return node->get();
  }

  // The cell's current value, once, without subscribing.
  template <typename Cell> auto read(const Cell& cell) {
    check();
    auto node = cell.nodeIn(container_);
    node->ensureFresh();
    return node->get();
  }

  // The object held by a holder cell, without subscribing.
  template <typename HolderCell> auto object(const HolderCell& cell) {
    check();
    auto node = cell.nodeIn(container_);
    node->ensureFresh();
    return node->object();
  }

  // Runs before the value is computed again, and when the container ends.
  void onDispose(std::function<void()> cleanup) {
    check();
    self_.cleanups_.push_back(std::move(cleanup));
  }

  // For a query: tells its task whether it is still the latest run.
  [[nodiscard]] const RunToken& run() const { return run_; }

  // Ends the Ref's validity (the container calls it after the computation).
  void close() { open_ = false; }

private:
  void check() const {
    if (!open_) {
      throw std::logic_error("a cell's Ref was used after its computation returned");
    }
  }

  Container& container_;
  Node& self_;
  RunToken run_;
  bool open_ = true;
};

} // namespace state
