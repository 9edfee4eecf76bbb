/*
 * Turns a poll's stream of progress reports into at most one line per kEvery, plus a closing line
 * only when an earlier line was logged. The three fields carry state from one report to the next,
 * so each instance follows the reports of one poll at a time, in order.
 */
#include "manager/runtime/ingest_progress_log.h"

#include "manager/collectors/ingestion_pass.h"

#include <cstdio>

namespace manager::runtime {

std::optional<std::string> IngestProgressLog::line(const collectors::IngestProgress& progress,
                                                   Clock::time_point now) {
  // A poll with no files counts as done at once (0 >= 0).
  const bool done = progress.filesDone >= progress.filesTotal;
  // A poll reports first once its files are listed, before reading any.
  const bool listed = progress.bytesDone == 0 && progress.events == 0;
  // A new poll shows as no start yet, or a report with nothing read that is not done; restarting
  // the clock makes the first line wait a full kEvery.
  if (!started_ || (listed && !done)) {
    started_ = now;
    lastLine_ = now;
    logged_ = false;
  }
  // At the end a line is due only if one was already logged, which keeps a short poll silent;
  // clearing the start lets the next report begin a new poll.
  const bool due = done ? logged_ : now - lastLine_ >= kEvery;
  if (done) {
    started_.reset();
  }
  if (!due) {
    return std::nullopt;
  }
  lastLine_ = now;
  logged_ = true;
  // snprintf truncates anything past 160 bytes, e.g. "collectors: reading 3/10 files, 1.5/20.0 MB,
  // 42 events".
  char text[160];
  std::snprintf(
      text, sizeof text, "collectors: %s %lld/%lld files, %.1f/%.1f MB, %lld events",
      done ? "read" : "reading", static_cast<long long>(progress.filesDone),
      static_cast<long long>(progress.filesTotal), static_cast<double>(progress.bytesDone) / 1e6,
      static_cast<double>(progress.bytesTotal) / 1e6, static_cast<long long>(progress.events));
  return text;
}

} // namespace manager::runtime
