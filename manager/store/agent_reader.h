#pragma once

#include <nlohmann/json.hpp>

namespace manager::store {

class Database;

// The registered agents, as a JSON array with snake_case keys, by name.
class AgentReader final {
public:
  explicit AgentReader(Database& db) : db_(db) {}
  [[nodiscard]] nlohmann::ordered_json list();

private:
  Database& db_;
};

} // namespace manager::store
