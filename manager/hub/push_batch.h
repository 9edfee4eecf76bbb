#pragma once

#include "manager/store/records.h"
#include "manager/util/timestamps.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace manager::hub {

// A push that cannot be taken as sent; the text goes back in the 400 body.
class PushError final : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One event as an agent stores it, with its key and the columns a hub needs
// to count it. Tokens: input, output, cache writes, of them one hour, cache
// reads.
struct PushedEvent {
  std::size_t index = 0; // its place in the list as pushed (a refusal names it)
  std::string taskId;
  std::string sourceKey; // "row:<id>" for an event stored without one
  store::EventRecord event;
  std::optional<std::string> model;
  std::array<std::int64_t, 5> tokens{};
};

struct RemovedEvent {
  std::string taskId;
  std::string sourceKey;
};

// An entry of a push the hub did not take, and why: a value outside the
// store's limits (ValueLimits), a field missing or of the wrong type, an
// event whose task is not there. The agent cannot change what it holds by
// sending it again, so it logs the entry and goes on.
struct Refusal {
  std::string kind; // "task", "event" or "removed"
  std::size_t index = 0;
  std::string taskId;
  std::string sourceKey; // events and removals
  std::string reason;

  [[nodiscard]] nlohmann::ordered_json toJson() const;
};

// What an agent sends to its hub in one POST /api/v1/ingest: tasks as they
// stand now, events written and events removed since its last push. Every
// event's task is among the tasks or already on the hub. The hub applies the
// removals first, then the tasks and events, each an upsert by its key, so
// sending a batch again changes nothing.
struct PushBatch {
  std::vector<store::TaskRecord> tasks;
  std::vector<PushedEvent> events;
  std::vector<RemovedEvent> removed;
  // Read by fromJson: the entries left out of the lists above.
  std::vector<Refusal> refused;
  // Where the agent takes its hub to be (its last acknowledged position,
  // null before the first) and where this batch brings it. Opaque to the
  // hub, which keeps `to` as the agent's position when `from` is the one it
  // holds and answers with the position it holds, so an agent ahead of a hub
  // restored from a backup sends again from there. Null when not sent.
  nlohmann::ordered_json from;
  nlohmann::ordered_json to;

  // Caps a hub puts on one request, and the agent's batches stay within.
  static constexpr std::size_t kMaxTasks = 1000;
  static constexpr std::size_t kMaxEvents = 2000;
  static constexpr std::size_t kMaxRemoved = 2000;

  [[nodiscard]] bool empty() const { return tasks.empty() && events.empty() && removed.empty(); }

  [[nodiscard]] nlohmann::ordered_json toJson() const;
  // Throws PushError when the body is not an object, a list is not an array
  // or is longer than its cap, or a position is malformed. An entry with a
  // field missing, of the wrong type or outside the store's limits (instants
  // against `nowMs`) is left out and named in `refused`, and so is an event
  // of a task left out.
  [[nodiscard]] static PushBatch fromJson(const nlohmann::ordered_json& body,
                                          std::int64_t nowMs = util::Timestamps::nowMs());
};

} // namespace manager::hub
