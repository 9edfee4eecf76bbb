#include "manager/runtime/ingest_report.h"

#include "manager/collectors/ingestion_pass.h"

#include <algorithm>
#include <cstdio>

namespace manager::runtime {

namespace {

std::string megabytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

} // namespace

std::string IngestReport::gauge(std::int64_t done, std::int64_t total) {
  const double share =
      total <= 0 ? 1.0
                 : std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  const auto filled = static_cast<std::size_t>(share * kBarWidth);
  std::string bar(kBarWidth, '.');
  bar.replace(0, filled, filled, '#');
  char text[64];
  std::snprintf(text, sizeof text, "[%s] %3d%%", bar.c_str(), static_cast<int>(share * 100));
  return text;
}

std::string IngestReport::bar(const collectors::IngestProgress& progress) {
  char text[160];
  std::snprintf(text, sizeof text, "%s  %s/%s MB  %lld/%lld files",
                gauge(progress.bytesDone, progress.bytesTotal).c_str(),
                megabytes(progress.bytesDone).c_str(), megabytes(progress.bytesTotal).c_str(),
                static_cast<long long>(progress.filesDone),
                static_cast<long long>(progress.filesTotal));
  return text;
}

std::string IngestReport::summary(const collectors::IngestProgress& progress,
                                  std::int64_t skippedLines, double seconds) {
  char skipped[64] = "";
  if (skippedLines > 0) {
    std::snprintf(skipped, sizeof skipped, ", %lld unreadable lines skipped",
                  static_cast<long long>(skippedLines));
  }
  char text[200];
  std::snprintf(text, sizeof text,
                "ingested %lld files (%s MB read, %lld events written%s) in %.1f s",
                static_cast<long long>(progress.filesTotal), megabytes(progress.bytesDone).c_str(),
                static_cast<long long>(progress.events), skipped, seconds);
  return text;
}

} // namespace manager::runtime
