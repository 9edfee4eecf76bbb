#include "manager/collectors/ingestion_pass.h"
#include "manager/runtime/ingest_progress_log.h"
#include "manager/runtime/ingest_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using manager::collectors::IngestProgress;
using manager::runtime::IngestReport;

IngestProgress progress(std::int64_t filesDone, std::int64_t filesTotal, std::int64_t bytesDone,
                        std::int64_t bytesTotal, std::int64_t events) {
  IngestProgress p;
  p.filesDone = filesDone;
  p.filesTotal = filesTotal;
  p.bytesDone = bytesDone;
  p.bytesTotal = bytesTotal;
  p.events = events;
  return p;
}

TEST(IngestReportTest, TheBarShowsTheShareOfTheBytesAndTheFiles) {
  struct Case {
    IngestProgress progress;
    std::string bar;
  };
  const std::vector<Case> cases{
      // Nothing to read (every file unchanged) is all done.
      {progress(3, 3, 0, 0, 0), "[##############################] 100%  0.0/0.0 MB  3/3 files"},
      {progress(0, 2500, 0, 688'000'000, 0),
       "[..............................]   0%  0.0/688.0 MB  0/2500 files"},
      {progress(804, 2500, 229'400'000, 688'200'000, 9),
       "[##########....................]  33%  229.4/688.2 MB  804/2500 files"},
      // A file that grew while it was read can take the count past the total.
      {progress(2, 2, 150, 100, 0), "[##############################] 100%  0.0/0.0 MB  2/2 files"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IngestReport::bar(c.progress), c.bar);
  }
}

// On a terminal the bar keeps off its last column, whatever the width: the
// gauge narrows, then the files and the bytes go. The pass's last frame is
// all done, though lines not ended yet were left for the next pass.
TEST(IngestReportTest, TheBarFitsTheTerminalAndEndsAtAHundred) {
  struct Case {
    IngestProgress progress;
    int columns;
    bool finished;
    std::string bar;
  };
  const IngestProgress half = progress(804, 2500, 229'400'000, 688'200'000, 9);
  const IngestProgress lastFrame = progress(2500, 2500, 688'100'000, 688'200'000, 776'662);
  const std::vector<Case> cases{
      {half, 120, false, "[##########....................]  33%  229.4/688.2 MB  804/2500 files"},
      {half, 60, false, "[######..............]  33%  229.4/688.2 MB  804/2500 files"},
      {half, 50, false, "[###.......]  33%  229.4/688.2 MB  804/2500 files"},
      {half, 45, false, "[#######..............]  33%  229.4/688.2 MB"},
      {half, 30, false, "[#######...............]  33%"},
      {half, 12, false, "[#...]  33%"},
      {half, 6, false, " 33%"},
      // The bytes of the last lines, still being written, are not read.
      {lastFrame, 0, false,
       "[#############################.]  99%  688.1/688.2 MB  2500/2500 files"},
      {lastFrame, 0, true, "[##############################] 100%  688.1 MB  2500 files"},
      {lastFrame, 40, true, "[##########] 100%  688.1 MB  2500 files"},
  };
  for (const Case& c : cases) {
    const std::string bar = IngestReport::bar(c.progress, c.columns, c.finished);
    EXPECT_EQ(bar, c.bar) << c.columns;
    if (c.columns > 0) {
      EXPECT_LT(bar.size(), static_cast<std::size_t>(c.columns)) << bar;
    }
  }
}

// The files with the most skipped lines, by name, and where the rest are.
TEST(IngestReportTest, NamesTheFilesWithTheMostSkippedLines) {
  IngestProgress read = progress(40, 40, 5'000, 5'000, 100);
  EXPECT_TRUE(IngestReport::skippedFiles(read, "/data/ingest.log").empty());
  read.filesSkippedIn = 5;
  read.mostSkipped = {{"/home/ada/.claude/projects/-w-shop/a.jsonl", 31},
                      {"/home/ada/.claude/projects/-w-shop/b.jsonl", 2},
                      {"/home/ada/.claude/projects/-w-shop/c\x1b[2J.jsonl", 1}};
  EXPECT_EQ(IngestReport::skippedFiles(read, "/data/ingest.log"),
            (std::vector<std::string>{
                "  31 lines skipped in /home/ada/.claude/projects/-w-shop/a.jsonl",
                "  2 lines skipped in /home/ada/.claude/projects/-w-shop/b.jsonl",
                "  1 line skipped in /home/ada/.claude/projects/-w-shop/c?[2J.jsonl",
                "  and 2 more; every file with skipped lines is named in /data/ingest.log"}));
  // Narrow: a path keeps its end, the last line is wrapped.
  const std::vector<std::string> narrow = IngestReport::skippedFiles(read, "/data/ingest.log", 40);
  ASSERT_EQ(narrow.size(), 5u);
  EXPECT_EQ(narrow[0], "  31 lines skipped in ...w-shop/a.jsonl");
  for (const std::string& line : narrow) {
    EXPECT_LT(line.size(), 40u) << line;
  }
  read.filesSkippedIn = 3;
  EXPECT_EQ(IngestReport::skippedFiles(read, "/data/ingest.log").back(),
            "  every file with skipped lines is named in /data/ingest.log");
}

TEST(IngestReportTest, TheSummaryNamesSkippedLinesOnlyWhenThereAreSome) {
  const IngestProgress done = progress(2500, 2500, 688'235'494, 688'235'494, 776'662);
  EXPECT_EQ(IngestReport::summary(done, 0, 5.04),
            "ingested 2500 files (688.2 MB read, 776662 events written) in 5.0 s");
  EXPECT_EQ(IngestReport::summary(done, 8000, 12.96),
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
      {0, progress(0, 2, 0, 100, 0), ""},
      {300, progress(2, 2, 100, 100, 4), ""},
      // Nothing changed: listed, all done at once.
      {2000, progress(2, 2, 0, 0, 0), ""},
      // A long one.
      {4000, progress(100, 2500, 0, 688'000'000, 0), ""},
      {5000, progress(300, 2500, 50'000'000, 688'000'000, 60'000), ""},
      {9100, progress(900, 2500, 240'000'000, 688'000'000, 270'000),
       "collectors: reading 900/2500 files, 240.0/688.0 MB, 270000 events"},
      {12000, progress(1500, 2500, 400'000'000, 688'000'000, 450'000), ""},
      {14200, progress(1900, 2500, 520'000'000, 688'000'000, 590'000),
       "collectors: reading 1900/2500 files, 520.0/688.0 MB, 590000 events"},
      {16000, progress(2500, 2500, 688'000'000, 688'000'000, 776'662),
       "collectors: read 2500/2500 files, 688.0/688.0 MB, 776662 events"},
      // The next poll finds nothing new.
      {18000, progress(2500, 2500, 0, 0, 0), ""},
  };
  IngestProgressLog log;
  const IngestProgressLog::Clock::time_point start{};
  for (const Step& step : steps) {
    const auto line = log.line(step.progress, start + milliseconds(step.atMs));
    EXPECT_EQ(line.value_or(""), step.line) << "at " << step.atMs << " ms";
  }
}

} // namespace
