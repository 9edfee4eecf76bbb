#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace manager::sql {
class SqliteConnection;
} // namespace manager::sql

namespace manager::pricing {
class Pricer;
}

namespace manager::store {

// The SQL functions that price stored requests, so an event's cost is
// computed wherever its tokens are written or merged, in the same statement:
//   quillmark_cost(model, occurred_ms, input, output, cache_write,
//                  cache_write_1h, cache_read) -> REAL, or NULL when unpriced
//   quillmark_cost(..., agent_cost) -> REAL: the same, else the agent's own
//                  figure (NULL when it recorded none)
//   quillmark_cost_by_agent(..., agent_cost) -> 1 when the agent's figure is
//                  the cost, else 0
//   quillmark_prices_digest() -> TEXT, the fingerprint of the prices in use
// `cache_write` is all cache writes, `cache_write_1h` the one-hour part of them.
//
// The rule, here only: our own price wins whenever we have one for the model
// at that time; a request we cannot price costs what its agent recorded, and
// is marked as the agent's figure; with neither it is unpriced (NULL).
class CostFunction final {
public:
  struct Cost {
    std::optional<double> usd;
    bool byAgent = false;
  };

  // `pricer` must outlive the connection.
  static void install(sql::SqliteConnection& db, const pricing::Pricer& pricer);

  // What quillmark_cost answers, for a store that prices in C++ rather than
  // in SQL (PostgreSQL). Negative counts count as 0.
  [[nodiscard]] static std::optional<double>
  costOf(const pricing::Pricer& pricer, std::string_view model, std::int64_t occurredMs,
         std::int64_t input, std::int64_t output, std::int64_t cacheWrite,
         std::int64_t cacheWrite1h, std::int64_t cacheRead);
  // The rule above, for a request whose agent recorded `agentUsd`.
  [[nodiscard]] static Cost costOf(const pricing::Pricer& pricer, std::string_view model,
                                   std::int64_t occurredMs, std::int64_t input, std::int64_t output,
                                   std::int64_t cacheWrite, std::int64_t cacheWrite1h,
                                   std::int64_t cacheRead, std::optional<double> agentUsd);
};

} // namespace manager::store
