#pragma once

namespace manager {
struct CommandLine;
}

namespace manager::config {
struct Settings;
}

namespace manager::runtime {

// `quillmark-lite report daily|weekly|monthly|session|blocks`: token usage
// and cost from the store (read fresh first, see ReportStore), as a table
// fitted to the terminal or as JSON on stdout. Returns the exit code: 0, 2
// when the store or the time zone cannot be used, 130 when interrupted.
class ReportCommand final {
public:
  [[nodiscard]] static int run(const config::Settings& settings, const CommandLine& line);
};

} // namespace manager::runtime
