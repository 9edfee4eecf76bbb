#pragma once

#include "models/dashboard_range.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace models {

// Query parameters in the order they are sent.
using QueryParams = std::vector<std::pair<QString, QString>>;

// The slice of the manager's data that the dashboard and the task list show.
//
// A value is immutable and has identity: every value made by the constructor,
// copyWith or forQuery is a new instance, while copying a DashboardFilters
// object shares the instance (like sharing a reference). Two values compare
// equal only when they are the same instance, even if every field matches;
// the query families are keyed by that identity, so picking the same filter
// again still makes a new key and a fresh fetch.
class DashboardFilters {
public:
  // The initial filters: the last 24 hours, no other restriction.
  DashboardFilters();
  explicit DashboardFilters(DashboardRange range, std::optional<QString> sourceTool = {},
                            std::optional<QString> agentId = {}, std::optional<QString> model = {});

  [[nodiscard]] const std::optional<QString>& from() const { return _from; }
  [[nodiscard]] const std::optional<QString>& sourceTool() const { return _sourceTool; }
  [[nodiscard]] const std::optional<QString>& agentId() const { return _agentId; }
  [[nodiscard]] const std::optional<QString>& model() const { return _model; }
  [[nodiscard]] DashboardRange range() const { return _range; }

  // The arguments of copyWith, by name:
  //   filters.copyWith({.model = "m-large"}), filters.copyWith({.clearModel = true}).
  // A field is removed only by its clear flag, which wins over a value given
  // for the same field; `from` is always kept.
  struct Changes {
    std::optional<QString> sourceTool = std::nullopt;
    bool clearSourceTool = false;
    std::optional<QString> agentId = std::nullopt;
    bool clearAgentId = false;
    std::optional<QString> model = std::nullopt;
    bool clearModel = false;
    std::optional<DashboardRange> range = std::nullopt;
  };
  [[nodiscard]] DashboardFilters copyWith(const Changes& changes) const;
  [[nodiscard]] DashboardFilters copyWith() const { return copyWith(Changes{}); }

  // "from", "sourceTool", "agentId", "model" in this order, each only when set.
  // The range itself is never sent; it reaches the manager through "from".
  [[nodiscard]] QueryParams toQueryParams() const;

  // A request-ready copy whose `from` is the range's length before `now`
  // (the clock is read once), in UTC; none for `all`.
  [[nodiscard]] DashboardFilters forQuery() const;
  [[nodiscard]] DashboardFilters forQuery(std::chrono::system_clock::time_point now) const;

  // Identity, for hashing family keys.
  [[nodiscard]] std::uint64_t identity() const { return _identity; }
  friend bool operator==(const DashboardFilters& a, const DashboardFilters& b) {
    return a._identity == b._identity;
  }

private:
  std::optional<QString> _from;
  std::optional<QString> _sourceTool;
  std::optional<QString> _agentId;
  std::optional<QString> _model;
  DashboardRange _range = DashboardRange::h24;
  std::uint64_t _identity;
};

// ISO-8601 in UTC with milliseconds, and microseconds only when they are not
// zero: 2026-12-13T11:09:10.123Z, 2026-12-13T11:09:10.123456Z.
[[nodiscard]] QString formatUtcTimestamp(std::chrono::system_clock::time_point time);

} // namespace models

template <> struct std::hash<models::DashboardFilters> {
  std::size_t operator()(const models::DashboardFilters& filters) const noexcept {
    return std::hash<std::uint64_t>{}(filters.identity());
  }
};
