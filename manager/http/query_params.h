#pragma once

#include "manager/dashboard/dashboard_query.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace manager::http {

// Reads the filter and paging parameters of a request (already URL-decoded).
// Malformed values throw BadRequest naming the parameter.
class QueryParams final {
public:
  explicit QueryParams(std::multimap<std::string, std::string> params)
      : params_(std::move(params)) {}

  static constexpr std::int64_t kDefaultPageSize = 80;
  static constexpr std::int64_t kMaxPageSize = 500;

  // from, sourceTool, agentId and model; an empty value means "not given".
  [[nodiscard]] dashboard::DashboardQuery filters(std::int64_t nowMs) const;
  [[nodiscard]] std::int64_t page() const;
  [[nodiscard]] std::int64_t size() const;

private:
  [[nodiscard]] std::optional<std::string> text(const std::string& name) const;
  [[nodiscard]] std::optional<std::int64_t> integer(const std::string& name) const;
  std::multimap<std::string, std::string> params_;
};

} // namespace manager::http
