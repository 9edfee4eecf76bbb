#pragma once

#include "state/async_value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace state {

class Container;
class Ref;

// The state of one cell inside a container: its value (kept by the typed
// subclasses), the cells it watched at its last computation, the cells and
// views that watch it, and the clean-up actions of its current value.
//
// A node is dirty when its value is to be computed again: it was invalidated,
// or a cell it watches published. A dirty node is computed again at once
// (on the container's next flush) when it is active, that is when a view
// listens to it or an active cell watches it; otherwise when it is next
// read or watched. Nodes live as long as their container.
class Node : public std::enable_shared_from_this<Node> {
public:
  explicit Node(Container& container);
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Computes the node again if it is dirty or was never computed, after
  // bringing the cells it watched up to date.
  void ensureFresh();
  // Discards the value: the node is computed again at once when active.
  void invalidate();

  [[nodiscard]] bool isActive() const;
  [[nodiscard]] bool isDirty() const { return dirty_; }
  [[nodiscard]] int depth() const { return depth_; }

  // Views: called after each publication, until removed.
  std::uint64_t addListener(std::function<void()> listener);
  void removeListener(std::uint64_t id);

  // Runs and forgets the clean-up actions of the current value.
  void runCleanups();

protected:
  // Computes the value with a Ref made for this node (see makeRef in the
  // typed nodes); publishes, now or later, with published().
  virtual void compute(Reload why) = 0;
  // Tells the watching cells and the views that the value changed.
  void published();

  Container& container_;

private:
  friend class Ref;
  void markDirty(Reload why);
  void watch(Node& dependency);
  void forgetDependencies();
  void notifyListeners();

  std::vector<Node*> dependencies_;
  std::vector<Node*> dependents_;
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::vector<std::function<void()>> cleanups_;
  std::uint64_t nextListener_ = 1;
  Reload why_ = Reload::none;
  int depth_ = 0;
  bool dirty_ = true;
  bool computed_ = false;
  bool computing_ = false;
  bool notifyPending_ = false;
};

} // namespace state
