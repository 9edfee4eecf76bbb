#pragma once

#include "manager/hub/push_batch.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace manager::sql {
class Connection;
}
namespace manager::store {
class Database;
}

namespace manager::hub {

// What one push changed on the hub.
struct PushCounts {
  std::int64_t tasks = 0;
  std::int64_t events = 0;
  std::int64_t removed = 0;
  // Entries left out: the batch's own refusals and events whose task the
  // hub does not hold.
  std::vector<Refusal> refused;
  // The agent's position the hub holds after the push; null for none, and
  // absent (discarded) when the agent sent no position.
  nlohmann::ordered_json position =
      nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
};

// The hub's side of a push: writes an agent's batch into the hub's store in
// one transaction, aggregates included, so what it takes of a batch (all
// but the refused entries) is in whole or not at all.
//
// A pushed task is known by its agent and the agent's id for it
// (pushed_tasks), so two agents' tasks never meet whatever ids they send.
// Its row on the hub, the id the hub shows, is the agent's id when free;
// an id another agent or the hub's own collectors hold (two machines whose
// logs have the same paths) is kept apart as "<id>@<agent id>", and when
// that is taken too, with a random suffix. An agent never writes to another
// agent's task.
class PushWriter final {
public:
  explicit PushWriter(store::Database& db) : db_(db) {}

  // An event that names a task neither in the batch nor already the agent's
  // on the hub is refused, the rest written. Keeps the batch's `to` as the
  // agent's position when its `from` is the position the hub holds.
  PushCounts write(const std::string& agentId, const PushBatch& batch);

  // The hub's second choice of id for task `taskId` of agent `agentId`.
  [[nodiscard]] static std::string scopedId(const std::string& taskId, const std::string& agentId);
  // The store_meta key of an agent's position.
  [[nodiscard]] static std::string positionKey(const std::string& agentId);

private:
  class Writing;
  store::Database& db_;
};

} // namespace manager::hub
