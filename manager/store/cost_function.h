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
//   quillmark_prices_digest() -> TEXT, the fingerprint of the prices in use
// `cache_write` is all cache writes, `cache_write_1h` the one-hour part of them.
class CostFunction final {
public:
  // `pricer` must outlive the connection.
  static void install(sql::SqliteConnection& db, const pricing::Pricer& pricer);

  // What quillmark_cost answers, for a store that prices in C++ rather than
  // in SQL (PostgreSQL). Negative counts count as 0.
  [[nodiscard]] static std::optional<double>
  costOf(const pricing::Pricer& pricer, std::string_view model, std::int64_t occurredMs,
         std::int64_t input, std::int64_t output, std::int64_t cacheWrite,
         std::int64_t cacheWrite1h, std::int64_t cacheRead);
};

} // namespace manager::store
