#pragma once

#include <cstdint>

namespace manager::report {

// Tokens by kind, requests and stored cost of some TOKEN_USAGE events.
// `input` is fresh input only; cache writes and reads are counted apart.
struct UsageSums {
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cacheWrite = 0;
  std::int64_t cacheRead = 0;
  std::int64_t requests = 0;
  std::int64_t unpriced = 0; // requests of a model without a price
  double costUsd = 0;

  [[nodiscard]] std::int64_t total() const { return input + output + cacheWrite + cacheRead; }

  UsageSums& operator+=(const UsageSums& o) {
    input += o.input;
    output += o.output;
    cacheWrite += o.cacheWrite;
    cacheRead += o.cacheRead;
    requests += o.requests;
    unpriced += o.unpriced;
    costUsd += o.costUsd;
    return *this;
  }
  UsageSums& operator-=(const UsageSums& o) {
    input -= o.input;
    output -= o.output;
    cacheWrite -= o.cacheWrite;
    cacheRead -= o.cacheRead;
    requests -= o.requests;
    unpriced -= o.unpriced;
    costUsd -= o.costUsd;
    return *this;
  }
};

} // namespace manager::report
