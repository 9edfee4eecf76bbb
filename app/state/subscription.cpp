/*
 * Unregisters the listener if its cell still exists, then empties the subscription.
 */
#include "state/subscription.h"

#include "state/node.h"

namespace state {

void Subscription::reset() {
  if (const auto node = node_.lock(); node && id_ != 0) {
    node->removeListener(id_);
  }
  id_ = 0;
  node_.reset();
}

} // namespace state
