/*
 * Timing helpers for the request benchmarks: milliseconds elapsed on the steady clock, and the
 * p50, p99 and maximum of a set of samples.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

// What the request benchmarks report of their timings.
namespace bench_latency {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Percentiles {
  double p50 = 0, p99 = 0, max = 0;
};

inline Percentiles percentiles(std::vector<double> millis) {
  if (millis.empty()) {
    return {};
  }
  std::sort(millis.begin(), millis.end());
  // Nearest rank without interpolation: with 10 samples p99 is index 9, the maximum.
  const auto at = [&](double q) {
    return millis[std::min(millis.size() - 1, static_cast<std::size_t>(q * millis.size()))];
  };
  return {at(0.50), at(0.99), millis.back()};
}

} // namespace bench_latency
