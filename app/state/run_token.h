#pragma once

#include <cstdint>
#include <memory>

namespace state {

// Tells a query's computation, after it resumes from a wait, whether it is
// still the query's latest run. A run that is not may stop early; its
// outcome would be dropped anyway. Safe to keep after the cell is gone.
class RunToken final {
public:
  // Always current: for computations that are not query runs.
  RunToken() = default;
  RunToken(std::weak_ptr<const std::uint64_t> latest, std::uint64_t run)
      : latest_(std::move(latest)), run_(run), tracked_(true) {}

  [[nodiscard]] bool current() const {
    if (!tracked_) {
      return true;
    }
    const auto latest = latest_.lock();
    return latest && *latest == run_;
  }

private:
  std::weak_ptr<const std::uint64_t> latest_;
  std::uint64_t run_ = 0;
  bool tracked_ = false;
};

} // namespace state
