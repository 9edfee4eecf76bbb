#pragma once

#include "manager/store/records.h"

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

// What an agent sends to its hub in one POST /api/v1/ingest: tasks as they
// stand now, events written and events removed since its last push. Every
// event's task is among the tasks or already on the hub. The hub applies the
// removals first, then the tasks and events, each an upsert by its key, so
// sending a batch again changes nothing.
struct PushBatch {
  std::vector<store::TaskRecord> tasks;
  std::vector<PushedEvent> events;
  std::vector<RemovedEvent> removed;

  // Caps a hub puts on one request, and the agent's batches stay within.
  static constexpr std::size_t kMaxTasks = 1000;
  static constexpr std::size_t kMaxEvents = 2000;
  static constexpr std::size_t kMaxRemoved = 2000;

  [[nodiscard]] bool empty() const { return tasks.empty() && events.empty() && removed.empty(); }

  [[nodiscard]] nlohmann::ordered_json toJson() const;
  // Throws PushError naming the first field that is missing or of the wrong
  // type, or when a list is longer than its cap.
  [[nodiscard]] static PushBatch fromJson(const nlohmann::ordered_json& body);
};

} // namespace manager::hub
