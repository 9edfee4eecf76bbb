#pragma once

#include "manager/hub/forward_cursor.h"
#include "manager/hub/push_batch.h"

#include <cstddef>
#include <cstdint>

namespace manager::store {
class Database;
}

namespace manager::hub {

// Reads what an agent's store changed after a cursor, as the next batch to
// push. A round of pushes is bounded by the store revision it began at
// (`upTo`); within it removals go first, then tasks, then events (with their
// tasks), so a hub that applies the batches in order ends with the agent's
// events: an event removed and written again comes back, one removed for
// good stays gone.
class ChangeReader final {
public:
  // Body bytes a batch stays under, well within the hub's request limit.
  static constexpr std::size_t kBodyBudget = 768 * 1024;
  // A payload larger than a hub takes is sent as a note that it was left
  // out, and texts longer than it takes are cut (ValueLimits).

  explicit ChangeReader(store::Database& db) : db_(db) {}

  // The store's latest committed revision.
  [[nodiscard]] std::int64_t latestRevision();

  // The next batch after `cursor` up to revision `upTo`, and in `after` the
  // cursor once the hub has it; an empty batch when nothing is left.
  [[nodiscard]] PushBatch next(const ForwardCursor& cursor, std::int64_t upTo,
                               ForwardCursor& after);

private:
  PushBatch removals(const ForwardCursor& cursor, std::int64_t upTo, ForwardCursor& after);
  PushBatch tasks(const ForwardCursor& cursor, std::int64_t upTo, ForwardCursor& after);
  PushBatch events(std::int64_t upTo, ForwardCursor& after);

  store::Database& db_;
};

} // namespace manager::hub
