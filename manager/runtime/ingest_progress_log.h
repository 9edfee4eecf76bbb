#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace manager::collectors {
struct IngestProgress;
}

namespace manager::runtime {

// What the serving manager logs of a long poll (a first ingestion of a large
// history): how far it got, every kEvery, and a line when it is done. A poll
// shorter than kEvery logs nothing.
class IngestProgressLog final {
public:
  static constexpr std::chrono::seconds kEvery{5};
  using Clock = std::chrono::steady_clock;

  // The line to log for this report of a poll at `now`, if any.
  [[nodiscard]] std::optional<std::string> line(const collectors::IngestProgress& progress,
                                                Clock::time_point now);

private:
  std::optional<Clock::time_point> started_; // of the poll being reported
  Clock::time_point lastLine_{};
  bool logged_ = false;
};

} // namespace manager::runtime
