#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace manager::collectors {
struct IngestProgress;
}

namespace manager::runtime {

// What `quillmark-lite ingest` shows: a progress bar redrawn in place on a
// terminal, one summary line at the end, and the files whose lines it had to
// skip.
class IngestReport final {
public:
  static constexpr int kBarWidth = 30;
  static constexpr int kLeastBarWidth = 10;

  // "[#########.....................]  31%  212.4/688.0 MB  804/2500 files",
  // without a line end; the share is of the bytes to read. Once the pass is
  // `finished`, every file listed was read (lines not ended yet wait for the
  // next pass): 100%, the bytes and files read. Within `columns` (0: no
  // limit) less its last, so that the terminal never wraps it: the gauge
  // narrows down to kLeastBarWidth, then the files and then the bytes go,
  // then the gauge is the share alone.
  [[nodiscard]] static std::string bar(const collectors::IngestProgress& progress, int columns = 0,
                                       bool finished = false);
  // "[#########.....................]  31%" for `done` of `total` (all done
  // when there is nothing to do): the gauge every command's bar starts with.
  [[nodiscard]] static std::string gauge(std::int64_t done, std::int64_t total,
                                         int barWidth = kBarWidth);
  // "ingested 2500 files (688.2 MB read, 776662 events written, 40 lines
  // skipped) in 5.1 s"; the skipped lines only when there were some.
  [[nodiscard]] static std::string summary(const collectors::IngestProgress& progress,
                                           std::int64_t skippedLines, double seconds);
  // Under the summary, when lines were skipped: "  31 lines skipped in PATH"
  // for the files with the most, and where the log names every one. A path
  // too long for `columns` keeps its end (the file's name).
  [[nodiscard]] static std::vector<std::string>
  skippedFiles(const collectors::IngestProgress& progress, const std::string& logPath,
               int columns = 0);
};

} // namespace manager::runtime
