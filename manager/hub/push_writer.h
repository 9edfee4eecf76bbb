#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace manager::sql {
class Connection;
}
namespace manager::store {
class Database;
}

namespace manager::hub {

struct PushBatch;

// What one push changed on the hub.
struct PushCounts {
  std::int64_t tasks = 0;
  std::int64_t events = 0;
  std::int64_t removed = 0;
};

// The hub's side of a push: writes an agent's batch into the hub's store in
// one transaction, aggregates included, so a batch is in whole or not at all.
//
// Tasks keep the agent's ids, so the same task pushed again lands on its own
// row. A task id another agent already holds (two machines whose logs have
// the same paths) is kept apart as "<id>@<agent id>": an agent never writes
// to another agent's task.
class PushWriter final {
public:
  explicit PushWriter(store::Database& db) : db_(db) {}

  // Throws PushError when an event names a task that is neither in the batch
  // nor already the agent's on the hub.
  PushCounts write(const std::string& agentId, const PushBatch& batch);

  // The hub's id for task `taskId` of agent `agentId` (see above).
  [[nodiscard]] static std::string scopedId(const std::string& taskId, const std::string& agentId);

private:
  class Writing;
  store::Database& db_;
};

} // namespace manager::hub
