#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace manager::store {

// The values the store takes: what a collector reads from a log is brought
// within them (tokenCount), and what an agent pushes to its hub is refused
// outside them (PushBatch), so no figure the dashboards and reports add up
// can wrap, whoever wrote it.
class ValueLimits final {
public:
  // Tokens of one kind in one stored event. A single request is some
  // hundreds of thousands at most; a billion leaves room for records that
  // count a whole session, and keeps 1.8 billion events of five counts each
  // within a signed 64-bit sum.
  static constexpr std::int64_t kMaxTokens = 1'000'000'000;
  // A request's cost as its agent recorded it, in USD.
  static constexpr double kMaxCostUsd = 1'000'000.0;
  // Instants: from 2000-01-01T00:00:00Z to a day past the receiver's clock
  // (clocks of machines in a team drift; a day is far more than they do).
  static constexpr std::int64_t kEarliestMs = 946'684'800'000;
  static constexpr std::int64_t kLatestAheadMs = 86'400'000;
  // Ids and keys (task ids, event keys, event types, models, tools).
  static constexpr std::size_t kMaxIdBytes = 1024;
  // Texts: titles, summaries, repository names, branches, project roots.
  static constexpr std::size_t kMaxTextBytes = 4096;
  // An event's payload, as JSON text.
  static constexpr std::size_t kMaxPayloadBytes = 256 * 1024;

  // A token count as a log gives it, brought within [0, kMaxTokens].
  [[nodiscard]] static constexpr std::int64_t tokens(std::int64_t value) {
    return std::clamp<std::int64_t>(value, 0, kMaxTokens);
  }
  [[nodiscard]] static constexpr bool isTokenCount(std::int64_t value) {
    return value >= 0 && value <= kMaxTokens;
  }
  [[nodiscard]] static constexpr bool isInstant(std::int64_t ms, std::int64_t nowMs) {
    return ms >= kEarliestMs && ms <= nowMs + kLatestAheadMs;
  }

  // a + b, held at the ends of the 64-bit range instead of wrapping.
  [[nodiscard]] static constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
      return b > 0 ? std::numeric_limits<std::int64_t>::max()
                   : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
  }
};

} // namespace manager::store
