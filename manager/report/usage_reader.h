#pragma once

#include "manager/report/report_query.h"
#include "manager/report/usage_sums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::report {

// The tokens and cost of a query's requests in pieces small enough to place
// in a local day (or a UTC hour), per model. Without a model or project
// filter (which the aggregates do not keep) it reads the aggregates: a UTC
// day that lies in one local day from its day rows; a day that a local
// midnight cuts from its day rows and the hour rows of its shorter side (the
// longer side is the day less the shorter); hours that a local midnight (in
// zones whose offset is not a whole hour) or the range's end cuts from the
// events, per quarter hour (every zone's offset is a whole number of them).
// With such a filter, or as the reference, it sums the events per quarter
// hour.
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

  UsageReader(sql::Connection& db, Source source = Source::Aggregates);
  ~UsageReader();
  UsageReader(const UsageReader&) = delete;
  UsageReader& operator=(const UsageReader&) = delete;

  // In no particular order.
  [[nodiscard]] std::vector<Slice> read(const ReportQuery& query, Fit fit);

  static constexpr std::int64_t kHourMs = 3'600'000;
  static constexpr std::int64_t kDayMs = 86'400'000;
  static constexpr std::int64_t kQuarterMs = 900'000;

private:
  struct Reading;
  // The first and last UTC day the aggregates hold; none when they are empty.
  std::optional<std::pair<std::int64_t, std::int64_t>> heldDays(const Reading& reading);
  void days(Reading& reading, std::vector<Slice>& into);
  void hours(Reading& reading, std::int64_t from, std::int64_t to, std::vector<Slice>& into);
  void events(Reading& reading, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
              std::vector<Slice>& into);

  sql::Connection& db_;
  Source source_;
};

} // namespace manager::report
