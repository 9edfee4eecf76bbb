#pragma once

#include <string>

namespace manager::util {

// The absolute path of the running program (what an MCP client must start
// to reach this same manager).
class ExecutablePath final {
public:
  [[nodiscard]] static std::string current();
};

} // namespace manager::util
