#include "manager/collectors/ingestion_pass.h"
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
      {{0, 2500, 0, 688'000'000, 0}, "[..............................]   0%  0.0/688.0 MB  0/2500 files"},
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

} // namespace
