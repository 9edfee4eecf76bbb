#pragma once

#include "manager/report/report_query.h"
#include "manager/report/usage_sums.h"

#include <cstdint>
#include <string>
#include <vector>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::report {

// The tokens and cost of a query's requests in pieces small enough to place
// in a local day (or a UTC hour), per model. It reads the hour rows of the
// store's aggregates where the filters allow (no model or project filter),
// and the events themselves for the rest: the hours a local day boundary or
// the range's end cuts (per quarter hour: every zone's offset is a whole
// number of quarter hours), or, with such a filter, the whole range.
class UsageReader final {
public:
  enum class Source { Aggregates, Events };
  // Slices that never straddle a local day (of the process's zone), or a UTC hour.
  enum class Fit { LocalDay, Hour };

  struct Slice {
    std::int64_t startMs = 0;
    std::string model; // "" when the request named none
    UsageSums sums;
  };

  explicit UsageReader(sql::Connection& db, Source source = Source::Aggregates)
      : db_(db), source_(source) {}

  // In no particular order.
  [[nodiscard]] std::vector<Slice> read(const ReportQuery& query, Fit fit);

  static constexpr std::int64_t kHourMs = 3'600'000;
  static constexpr std::int64_t kQuarterMs = 900'000;

private:
  void readEvents(const ReportQuery& query, std::optional<std::int64_t> fromMs,
                  std::optional<std::int64_t> toMs, std::vector<Slice>& into);
  sql::Connection& db_;
  Source source_;
};

} // namespace manager::report
