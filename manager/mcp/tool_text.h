#pragma once

#include "manager/mcp/json_rpc.h"

#include <string>

namespace manager::mcp {

// The short text rendering of each tool's structured answer, for clients
// that show text only.
class ToolText final {
public:
  [[nodiscard]] static std::string dashboard(const Json& structured);
  [[nodiscard]] static std::string tasks(const Json& structured);
  [[nodiscard]] static std::string task(const Json& detail);
  [[nodiscard]] static std::string hotspots(const Json& structured);
  [[nodiscard]] static std::string cost(const Json& structured);
};

} // namespace manager::mcp
