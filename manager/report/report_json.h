#pragma once

#include "manager/report/report.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace manager::report {

// What a report was asked for, repeated at the head of its JSON.
struct ReportHeading {
  std::string timezone;
  std::optional<std::string> since; // YYYY-MM-DD, as given
  std::optional<std::string> until;
  std::optional<std::string> sourceTool;
  std::optional<std::string> agentId;
  std::optional<std::string> model;
  std::optional<std::string> project;
  bool breakdown = false;
};

// `report --json`: one object, its shape documented in docs/manager.md
// ("Reports and export") and kept stable.
class ReportJson final {
public:
  [[nodiscard]] static nlohmann::ordered_json render(const Report& report,
                                                     const ReportHeading& heading);
  [[nodiscard]] static const char* kindName(ReportKind kind);
  // The name a request without a model is shown under.
  static constexpr const char* kUnknownModel = "(unknown)";
};

} // namespace manager::report
