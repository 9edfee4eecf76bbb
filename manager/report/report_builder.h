#pragma once

#include "manager/report/report.h"
#include "manager/report/report_query.h"
#include "manager/report/usage_reader.h"

#include <string>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::report {

// Builds the usage reports from the store: per local day, week (starting on
// Monday) or month of the process's time zone, per session (task), or per
// five-hour billing block. A block starts at the whole UTC hour of the first
// request after the previous block ended; the block holding the query's now
// is active, with its burn rate and projection.
class ReportBuilder final {
public:
  static constexpr std::int64_t kBlockMs = 5 * UsageReader::kHourMs;

  explicit ReportBuilder(sql::Connection& db,
                         UsageReader::Source source = UsageReader::Source::Aggregates)
      : db_(db), source_(source) {}

  [[nodiscard]] Report build(ReportKind kind, const ReportQuery& query);

  // "YYYY-MM-DD" of the Monday of the week holding the day "YYYY-MM-DD".
  [[nodiscard]] static std::string weekOf(const std::string& day);

private:
  Report periods(ReportKind kind, const ReportQuery& query);
  Report sessions(const ReportQuery& query);
  Report blocks(const ReportQuery& query);
  void burnRate(const ReportQuery& query, BlockInfo& block, const UsageSums& sums);

  sql::Connection& db_;
  UsageReader::Source source_;
};

} // namespace manager::report
