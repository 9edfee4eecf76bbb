#pragma once

namespace manager {
struct CommandLine;
}

namespace manager::config {
struct Settings;
}

namespace manager::runtime {

// `quillmark-lite export tasks|events`: every row of the range and filters,
// streamed to stdout as CSV or JSON lines (the store read fresh first, see
// ReportStore). Returns the exit code: 0, 1 when stdout went away or the
// store failed midway, 2 when the store or time zone cannot be used, 130
// when interrupted during the ingestion.
class ExportCommand final {
public:
  [[nodiscard]] static int run(const config::Settings& settings, const CommandLine& line);
};

} // namespace manager::runtime
