#pragma once

#include "manager/store/records.h"

#include <string>
#include <vector>

namespace manager::seed {

struct DemoTool {
  std::string key;         // the task id's prefix: "claude"
  std::string collectorId; // the source tool: "CLAUDE_CODE"
  std::vector<std::string> models;
};

struct DemoRepo {
  std::string name;
  std::string root;
  std::vector<std::string> files;
  std::vector<std::string> tests;
};

// The fixed vocabulary of the demo data: agents, tools, models, repositories
// and task titles (several of them not ASCII).
class DemoCatalog final {
public:
  [[nodiscard]] static std::vector<store::AgentRecord> agents(std::int64_t nowMs);
  [[nodiscard]] static const std::vector<DemoTool>& tools();
  [[nodiscard]] static const std::vector<DemoRepo>& repos();
  [[nodiscard]] static const std::vector<std::string>& titles();
  [[nodiscard]] static const std::vector<std::string>& branches();
  [[nodiscard]] static const std::vector<std::string>& subagents();
  [[nodiscard]] static const std::vector<std::string>& testErrors();
};

} // namespace manager::seed
