#include "state/container.h"

#include <QMetaObject>

namespace state {

Container::Container(std::vector<Override> overrides, QObject* parent) : QObject(parent) {
  for (Override& replaced : overrides) {
    overrides_[replaced.cell] = std::move(replaced.make);
  }
}

Container::~Container() {
  ending_ = true;
  queue_.clear();
  queued_.clear();
  // Newest first: a cell's clean-up may still need what it was made from.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    (*it)->runCleanups();
  }
}

void Container::adopt(const void* cell, const std::shared_ptr<Node>& node) {
  if (cell != nullptr) {
    nodes_.emplace(cell, node);
  }
  order_.push_back(node);
}

void Container::schedule(Node& node) {
  if (ending_ || !queued_.insert(&node).second) {
    return;
  }
  queue_.emplace(node.depth(), ++sequence_, &node);
  if (!flushPosted_) {
    flushPosted_ = true;
    QMetaObject::invokeMethod(this, &Container::flush, Qt::QueuedConnection);
  }
}

void Container::flush() {
  flushPosted_ = false;
  // Shallowest first, and in the order they were marked within one depth;
  // computing a cell may mark deeper ones, which join the queue.
  while (!queue_.empty() && !ending_) {
    Node* next = std::get<2>(*queue_.begin());
    queue_.erase(queue_.begin());
    queued_.erase(next);
    if (next->isDirty() && next->isActive()) {
      next->ensureFresh();
    }
  }
}

} // namespace state
