#pragma once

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
};

} // namespace manager::store
