#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace manager::sql {
class Connection;
} // namespace manager::sql

namespace manager::store {

class Database;

// Brings stored costs up to the prices the database's pricer holds, when they
// were computed with other prices (a newer price file was dropped in). It
// works in the background in small write transactions, so the API and the
// collectors carry on meanwhile; requests written meanwhile are priced anew
// anyway. An interrupted pass is taken up again at the next start.
class CostRepricer final {
public:
  explicit CostRepricer(Database& db) : db_(db) {}
  ~CostRepricer(); // stops and joins a background pass
  CostRepricer(const CostRepricer&) = delete;
  CostRepricer& operator=(const CostRepricer&) = delete;

  // Whether the stored costs were computed with other prices.
  [[nodiscard]] bool needed();
  // Re-prices every stored request unless `stop` is set midway; returns the
  // number of requests priced again. Records the prices used once complete.
  std::int64_t run(const std::atomic<bool>& stop);
  // Runs a pass on a thread of its own when needed.
  void start();
  void stop();

private:
  // One chunk of events (ids in (after, upTo]); answers the requests priced.
  // SQLite prices in SQL; PostgreSQL reads the rows and prices them here.
  static std::int64_t repriceInSql(sql::Connection& db, std::int64_t after, std::int64_t upTo);
  std::int64_t repriceRows(sql::Connection& db, std::int64_t after, std::int64_t upTo);

  Database& db_;
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

} // namespace manager::store
