#pragma once

#include "state/node.h"
#include "state/subscription.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace state {

// Replaces a cell's computation inside one container (tests, mostly).
struct Override {
  const void* cell = nullptr;
  std::function<std::shared_ptr<Node>(Container&)> make;
};

// The root scope: the state of every cell used during the run. A cell's
// state is made the first time the cell is watched, read or listened to, and
// is kept until the container ends; nothing is dropped for lack of
// listeners. Cells themselves (Cell, Settable, Holder, Query, QueryFamily)
// are stateless declarations, usually global constants.
//
// Recomputations are batched: when a cell publishes, the cells that watch it
// are marked and computed again on the container's next turn of the event
// loop, shallowest first, each once, so a change reaching a cell along two
// paths computes it once. Reads always see an up-to-date value: reading a
// marked cell computes it at once. When the container ends, every clean-up
// action runs, newest cell first.
class Container final : public QObject {
  Q_OBJECT

public:
  explicit Container(std::vector<Override> overrides = {}, QObject* parent = nullptr);
  ~Container() override;

  // The cell's current value, once.
  template <typename Cell> auto read(const Cell& cell) {
    auto node = cell.nodeIn(*this);
    node->ensureFresh();
    return node->get();
  }

  // The object of a holder cell.
  template <typename HolderCell> auto object(const HolderCell& cell) {
    auto node = cell.nodeIn(*this);
    node->ensureFresh();
    return node->object();
  }

  // Calls `changed` after each later publication of the cell while the
  // returned handle exists. The cell is computed now if it has no value yet
  // (the caller reads it; that first value is not reported).
  template <typename Cell>
  [[nodiscard]] Subscription listen(const Cell& cell, std::function<void()> changed) {
    auto node = cell.nodeIn(*this);
    node->ensureFresh();
    const std::uint64_t id = node->addListener(std::move(changed));
    return Subscription(node, id);
  }

  // Discards the cell's value; it is computed again at once when active,
  // otherwise when next read or watched.
  template <typename Cell> void invalidate(const Cell& cell) { cell.nodeIn(*this)->invalidate(); }

  // Replaces the value of a settable cell.
  template <typename SettableCell, typename T> void set(const SettableCell& cell, T value) {
    auto node = cell.nodeIn(*this);
    node->ensureFresh();
    node->set(std::move(value));
  }

  // Computes every marked active cell now instead of on the next turn.
  void flush();

  // The state of the cell with this identity, made with `make` (or the
  // cell's override) the first time.
  template <typename N>
  std::shared_ptr<N> node(const void* cell, const std::function<std::shared_ptr<N>()>& make) {
    if (const auto found = nodes_.find(cell); found != nodes_.end()) {
      return std::static_pointer_cast<N>(found->second);
    }
    std::shared_ptr<N> made;
    if (const auto replaced = overrides_.find(cell); replaced != overrides_.end()) {
      made = std::static_pointer_cast<N>(replaced->second(*this));
    } else {
      made = make();
    }
    adopt(cell, made);
    return made;
  }

  // The state of one member of a query family, keyed by value.
  template <typename N, typename Key>
  std::shared_ptr<N> member(const void* family, const Key& key,
                            const std::function<std::shared_ptr<N>()>& make) {
    auto& slot = families_[family];
    if (!slot) {
      slot = std::make_unique<Members<Key>>();
    }
    auto& members = static_cast<Members<Key>&>(*slot).nodes;
    if (const auto found = members.find(key); found != members.end()) {
      return std::static_pointer_cast<N>(found->second);
    }
    std::shared_ptr<N> made = make();
    members.emplace(key, made);
    adopt(nullptr, made);
    return made;
  }

  // Called by a node that was marked while active.
  void schedule(Node& node);

private:
  struct MembersBase {
    virtual ~MembersBase() = default;
  };
  template <typename Key> struct Members final : MembersBase {
    std::unordered_map<Key, std::shared_ptr<Node>> nodes;
  };

  void adopt(const void* cell, const std::shared_ptr<Node>& node);

  std::unordered_map<const void*, std::function<std::shared_ptr<Node>(Container&)>> overrides_;
  std::unordered_map<const void*, std::shared_ptr<Node>> nodes_;
  std::unordered_map<const void*, std::unique_ptr<MembersBase>> families_;
  std::vector<std::shared_ptr<Node>> order_; // creation order, for the clean-ups at the end
  std::set<std::tuple<int, std::uint64_t, Node*>> queue_;
  std::unordered_set<Node*> queued_;
  std::uint64_t sequence_ = 0;
  bool flushPosted_ = false;
  bool ending_ = false;
};

} // namespace state
