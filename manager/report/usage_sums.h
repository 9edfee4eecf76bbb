#pragma once

#include "manager/store/value_limits.h"

#include <cstdint>

namespace manager::report {

// Tokens by kind, requests and stored cost of some TOKEN_USAGE events.
// `input` is fresh input only; cache writes and reads are counted apart.
// Counts add up held at the 64-bit ends rather than wrapping.
struct UsageSums {
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cacheWrite = 0;
  std::int64_t cacheRead = 0;
  std::int64_t requests = 0;
  std::int64_t unpriced = 0; // requests of a model without a price
  double costUsd = 0;

  [[nodiscard]] std::int64_t total() const {
    using store::ValueLimits;
    return ValueLimits::saturatingAdd(ValueLimits::saturatingAdd(input, output),
                                      ValueLimits::saturatingAdd(cacheWrite, cacheRead));
  }

  UsageSums& operator+=(const UsageSums& o) {
    input = store::ValueLimits::saturatingAdd(input, o.input);
    output = store::ValueLimits::saturatingAdd(output, o.output);
    cacheWrite = store::ValueLimits::saturatingAdd(cacheWrite, o.cacheWrite);
    cacheRead = store::ValueLimits::saturatingAdd(cacheRead, o.cacheRead);
    requests = store::ValueLimits::saturatingAdd(requests, o.requests);
    unpriced = store::ValueLimits::saturatingAdd(unpriced, o.unpriced);
    costUsd += o.costUsd;
    return *this;
  }
  UsageSums& operator-=(const UsageSums& o) {
    input = store::ValueLimits::saturatingAdd(input, -o.input);
    output = store::ValueLimits::saturatingAdd(output, -o.output);
    cacheWrite = store::ValueLimits::saturatingAdd(cacheWrite, -o.cacheWrite);
    cacheRead = store::ValueLimits::saturatingAdd(cacheRead, -o.cacheRead);
    requests = store::ValueLimits::saturatingAdd(requests, -o.requests);
    unpriced = store::ValueLimits::saturatingAdd(unpriced, -o.unpriced);
    costUsd -= o.costUsd;
    return *this;
  }
};

} // namespace manager::report
