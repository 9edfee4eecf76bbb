/*
 * Keeps each cell's place in a graph of cells and brings it up to date. ensureFresh first
 * refreshes the cells it last watched, then recomputes it if it is dirty or was never computed;
 * the computation rebuilds its watch edges through Ref and records its depth. A publication marks
 * the watching cells dirty, which schedules the active ones on the container, and then calls the
 * views' listeners, after the computation when it happens inside one.
 */
#include "state/node.h"

#include "state/container.h"
#include "state/ref.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace state {

Node::Node(Container& container) : container_(container) {}

Node::~Node() = default;

void Node::ensureFresh() {
  // computing_ is set only while this node's own compute runs, so getting here again means the
  // computation reached itself through other cells.
  if (computing_) {
    throw std::logic_error("a cell watches itself through other cells");
  }
  // A cell that nothing kept up to date may watch cells that changed.
  for (Node* dependency : std::vector<Node*>(dependencies_)) {
    dependency->ensureFresh();
  }
  if (computed_ && !dirty_) {
    return;
  }
  // The first computation always gets Reload::none, whatever markDirty recorded; a Settable
  // therefore keeps its initial value on its first computation.
  const Reload why = computed_ ? why_ : Reload::none;
  // Cleared before computing, so a markDirty that arrives during compute leaves the node dirty for
  // its next refresh.
  dirty_ = false;
  why_ = Reload::none;
  runCleanups();
  // compute registers its dependencies again through Ref::watch, so only the cells watched in this
  // computation stay watched.
  forgetDependencies();
  computing_ = true;
  try {
    compute(why);
  } catch (...) {
    // Reset before rethrowing, so a later refresh is not reported as a cycle.
    computing_ = false;
    throw;
  }
  computing_ = false;
  computed_ = true;
  // One more than the deepest dependency: watching cells at depths 0 and 2 gives 3; a node that
  // watches nothing stays at 0.
  int depth = 0;
  for (const Node* dependency : dependencies_) {
    depth = std::max(depth, dependency->depth_ + 1);
  }
  depth_ = depth;
  if (std::exchange(notifyPending_, false)) {
    notifyListeners();
  }
}

void Node::invalidate() {
  markDirty(Reload::invalidated);
}

void Node::markDirty(Reload why) {
  // An invalidation says more than a dependency's change: keep it.
  if (!dirty_ || why == Reload::invalidated) {
    why_ = why;
  }
  dirty_ = true;
  // A node never computed, or not active, is only marked; it is computed when next read or
  // watched.
  if (computed_ && isActive()) {
    container_.schedule(*this);
  }
}

bool Node::isActive() const {
  if (!listeners_.empty()) {
    return true;
  }
  return std::any_of(dependents_.begin(), dependents_.end(),
                     [](const Node* dependent) { return dependent->isActive(); });
}

std::uint64_t Node::addListener(std::function<void()> listener) {
  // Ids start at 1, so an id of 0 can mean no listener.
  const std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void Node::removeListener(std::uint64_t id) {
  listeners_.erase(id);
}

void Node::runCleanups() {
  // The list is swapped out before the calls, so the node holds no actions afterwards and each one
  // runs once.
  for (auto& cleanup : std::exchange(cleanups_, {})) {
    cleanup();
  }
}

void Node::published() {
  for (Node* dependent : std::vector<Node*>(dependents_)) {
    dependent->markDirty(Reload::dependency);
  }
  // Views hear of it once the computation has returned, so that they may
  // read the cell.
  if (computing_) {
    // ensureFresh calls notifyListeners after compute returns.
    notifyPending_ = true;
    return;
  }
  notifyListeners();
}

void Node::notifyListeners() {
  // A listener may remove itself or others (its widget going away): call
  // only those still registered.
  std::vector<std::uint64_t> ids;
  ids.reserve(listeners_.size());
  for (const auto& entry : listeners_) {
    ids.push_back(entry.first);
  }
  // A listener may drop the last owner of this node; the weak pointer shows that, and the loop
  // stops instead of touching freed members.
  const std::weak_ptr<Node> alive = weak_from_this();
  for (const std::uint64_t id : ids) {
    if (alive.expired()) {
      return;
    }
    const auto found = listeners_.find(id);
    if (found != listeners_.end()) {
      // Copied, so the callable stays alive even if it removes its own entry while running.
      const std::function<void()> listener = found->second;
      listener();
    }
  }
}

void Node::watch(Node& dependency) {
  // Watching the same cell twice in one computation adds one edge each way, not two.
  if (std::find(dependencies_.begin(), dependencies_.end(), &dependency) == dependencies_.end()) {
    dependencies_.push_back(&dependency);
    dependency.dependents_.push_back(this);
  }
}

void Node::forgetDependencies() {
  for (Node* dependency : dependencies_) {
    auto& list = dependency->dependents_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  dependencies_.clear();
}

} // namespace state
