#pragma once

#include <cstdint>
#include <string>

namespace manager::collectors {
struct IngestProgress;
}

namespace manager::runtime {

// What `quillmark-lite ingest` shows: a progress bar redrawn in place on a
// terminal, one summary line at the end.
class IngestReport final {
public:
  static constexpr int kBarWidth = 30;

  // "[#########.....................]  31%  212.4/688.0 MB  804/2500 files",
  // without a line end; the share is of the bytes to read.
  [[nodiscard]] static std::string bar(const collectors::IngestProgress& progress);
  // "[#########.....................]  31%" for `done` of `total` (all done
  // when there is nothing to do): the gauge every command's bar starts with.
  [[nodiscard]] static std::string gauge(std::int64_t done, std::int64_t total);
  // "ingested 2500 files (688.0 MB read, 776662 events written, 40 lines
  // skipped) in 5.1 s"; the skipped lines only when there were some.
  [[nodiscard]] static std::string summary(const collectors::IngestProgress& progress,
                                           std::int64_t skippedLines, double seconds);
};

} // namespace manager::runtime
