#include "manager/collectors/ingestion_pass.h"
#include "manager/runtime/ingest_progress_log.h"
#include "manager/runtime/ingest_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using manager::collectors::IngestProgress;
using manager::runtime::IngestReport;

TEST(IngestReportTest, TheBarShowsTheShareOfTheBytesAndTheFiles) {
  struct Case {
    IngestProgress progress;
    std::string bar;
  };
  const std::vector<Case> cases{
      // Nothing to read (every file unchanged) is all done.
      {{3, 3, 0, 0, 0}, "[##############################] 100%  0.0/0.0 MB  3/3 files"},
      {{0, 2500, 0, 688'000'000, 0},
       "[..............................]   0%  0.0/688.0 MB  0/2500 files"},
      {{804, 2500, 229'400'000, 688'200'000, 9},
       "[##########....................]  33%  229.4/688.2 MB  804/2500 files"},
      // A file that grew while it was read can take the count past the total.
      {{2, 2, 150, 100, 0}, "[##############################] 100%  0.0/0.0 MB  2/2 files"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IngestReport::bar(c.progress), c.bar);
  }
}

TEST(IngestReportTest, TheSummaryNamesSkippedLinesOnlyWhenThereAreSome) {
  const IngestProgress progress{2500, 2500, 688'235'494, 688'235'494, 776'662};
  EXPECT_EQ(IngestReport::summary(progress, 0, 5.04),
            "ingested 2500 files (688.2 MB read, 776662 events written) in 5.0 s");
  EXPECT_EQ(IngestReport::summary(progress, 8000, 12.96),
            "ingested 2500 files (688.2 MB read, 776662 events written, 8000 unreadable lines "
            "skipped) in 13.0 s");
}

// A serving manager's log of a long poll: a line every five seconds and one
// at the end; a short poll says nothing.
TEST(IngestProgressLogTest, LogsALongPollEveryFiveSecondsAndItsEnd) {
  using manager::runtime::IngestProgressLog;
  using std::chrono::milliseconds;
  struct Step {
    int atMs;
    IngestProgress progress;
    std::string line; // empty: none
  };
  const std::vector<Step> steps{
      // A short poll: listed, read in one transaction.
      {0, {0, 2, 0, 100, 0}, ""},
      {300, {2, 2, 100, 100, 4}, ""},
      // Nothing changed: listed, all done at once.
      {2000, {2, 2, 0, 0, 0}, ""},
      // A long one.
      {4000, {100, 2500, 0, 688'000'000, 0}, ""},
      {5000, {300, 2500, 50'000'000, 688'000'000, 60'000}, ""},
      {9100,
       {900, 2500, 240'000'000, 688'000'000, 270'000},
       "collectors: reading 900/2500 files, 240.0/688.0 MB, 270000 events"},
      {12000, {1500, 2500, 400'000'000, 688'000'000, 450'000}, ""},
      {14200,
       {1900, 2500, 520'000'000, 688'000'000, 590'000},
       "collectors: reading 1900/2500 files, 520.0/688.0 MB, 590000 events"},
      {16000,
       {2500, 2500, 688'000'000, 688'000'000, 776'662},
       "collectors: read 2500/2500 files, 688.0/688.0 MB, 776662 events"},
      // The next poll finds nothing new.
      {18000, {2500, 2500, 0, 0, 0}, ""},
  };
  IngestProgressLog log;
  const IngestProgressLog::Clock::time_point start{};
  for (const Step& step : steps) {
    const auto line = log.line(step.progress, start + milliseconds(step.atMs));
    EXPECT_EQ(line.value_or(""), step.line) << "at " << step.atMs << " ms";
  }
}

} // namespace
