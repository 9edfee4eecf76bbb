#pragma once

#include "manager/store/records.h"

#include <string>
#include <vector>

namespace manager::collectors {

// This machine as an agent: a stable id derived from the machine id (never
// the machine id itself), named after the user and the host.
class LocalAgent final {
public:
  [[nodiscard]] static store::AgentRecord describe(const std::vector<std::string>& collectorIds,
                                                   std::int64_t nowMs);
  // "agent-" and 16 hex digits of a hash of the machine id (or, without one,
  // of the host name).
  [[nodiscard]] static std::string idFor(const std::string& machineId);
};

} // namespace manager::collectors
