#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace manager::store {
class Database;
}

namespace manager::hub {

// How far an agent has pushed its store to its hub: per kind of change, the
// last one the hub acknowledged, in store revision order. Kept in the
// agent's own store (store_meta), so it survives restarts; positions kept for
// another hub do not count (a new hub is sent everything).
struct ForwardCursor {
  std::string hub;
  std::int64_t removedRevision = -1;
  std::string removedTask;
  std::string removedKey;
  std::int64_t taskRevision = -1;
  std::string taskId;
  std::int64_t eventRevision = -1;
  std::int64_t eventId = 0;
  // The position the hub last said it holds (null before it said any).
  nlohmann::ordered_json acknowledged;

  [[nodiscard]] static ForwardCursor load(store::Database& db, const std::string& hub);
  // The position as the hub keeps it, and back; a position that cannot be
  // read (or null) gives the start.
  [[nodiscard]] nlohmann::ordered_json position() const;
  [[nodiscard]] static ForwardCursor fromPosition(const std::string& hub,
                                                  const nlohmann::ordered_json& position);
  // Of each kind of change, the earlier of the two positions: from there
  // neither misses anything.
  [[nodiscard]] static ForwardCursor earlier(const ForwardCursor& a, const ForwardCursor& b);
  // Also forgets the removals the hub has had (they are needed no more).
  void save(store::Database& db) const;

  friend bool operator==(const ForwardCursor&, const ForwardCursor&) = default;
};

} // namespace manager::hub
