/*
 * Re-prices every stored event when the price digest kept in store_meta differs from the pricer's
 * current one. start runs needed and then run on a worker thread. run walks event ids in fixed
 * chunks, each in its own write transaction that also settles the rollups of the tasks it touched;
 * SQLite prices rows in place through the SQL functions, and other engines price them row by row
 * in C++. The new digest is saved only after the last chunk, so a stopped or failed pass keeps the
 * old digest and the next start repeats the whole pass.
 */
#include "manager/store/cost_repricer.h"

#include "manager/pricing/price_database.h"
#include "manager/pricing/pricer.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/cost_function.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"
#include "manager/util/logger.h"

#include <chrono>
#include <string>

namespace manager::store {

namespace {

// Rows per write transaction: small enough that a collector batch waiting for
// the writer is held up for milliseconds, not seconds.
constexpr std::int64_t kChunkRows = 5000;

} // namespace

std::int64_t CostRepricer::repriceInSql(sql::Connection& db, std::int64_t after,
                                        std::int64_t upTo) {
  // Rows with no tokens at all keep the cost they already have.
  sql::Statement update(db, R"sql(
    UPDATE events SET cost_usd = quillmark_cost(model, occurred_ms, input_tokens,
        output_tokens, cache_write_tokens, cache_write_1h_tokens, cache_read_tokens,
        agent_cost_usd),
      cost_by_agent = quillmark_cost_by_agent(model, occurred_ms, input_tokens,
        output_tokens, cache_write_tokens, cache_write_1h_tokens, cache_read_tokens,
        agent_cost_usd)
    WHERE id > ? AND id <= ?
      AND input_tokens + output_tokens + cache_write_tokens + cache_read_tokens > 0)sql");
  update.bind(1, after);
  update.bind(2, upTo);
  return update.exec();
}

// The C++ path for engines without the SQL functions; each row is updated by its id together with
// its task_month.
std::int64_t CostRepricer::repriceRows(sql::Connection& db, std::int64_t after, std::int64_t upTo) {
  sql::Statement rows(db, R"sql(
    SELECT id, task_month, model, occurred_ms, input_tokens, output_tokens, cache_write_tokens,
           cache_write_1h_tokens, cache_read_tokens, agent_cost_usd
    FROM events WHERE id > ? AND id <= ?
      AND input_tokens + output_tokens + cache_write_tokens + cache_read_tokens > 0)sql");
  rows.bind(1, after);
  rows.bind(2, upTo);
  sql::Statement update(
      db, "UPDATE events SET cost_usd = ?, cost_by_agent = ? WHERE id = ? AND task_month = ?");
  std::int64_t priced = 0;
  while (rows.executeStep()) {
    const auto count = [&](int column) { return rows.getColumn(column).getInt64(); };
    const std::optional<double> agent =
        rows.isColumnNull(9) ? std::nullopt : std::optional<double>(rows.getColumn(9).getDouble());
    const CostFunction::Cost cost =
        CostFunction::costOf(db_.pricer(), rows.getColumn(2).getString(), count(3), count(4),
                             count(5), count(6), count(7), count(8), agent);
    // The update is reused for every row, so it is reset before new values are bound.
    update.reset();
    update.bind(1, cost.usd);
    update.bind(2, std::int64_t{cost.byAgent ? 1 : 0});
    update.bind(3, count(0));
    update.bind(4, count(1));
    priced += update.exec();
  }
  return priced;
}

CostRepricer::~CostRepricer() {
  stop();
}

bool CostRepricer::needed() {
  bool differs = false;
  db_.write([&](sql::Connection& db) {
    const sql::Value stored =
        db.execAndGet("SELECT value FROM store_meta WHERE key = 'prices_digest'");
    // No stored digest, as on a first run, counts as changed.
    differs = stored.isNull() || stored.getString() != db_.pricer().database().digest();
  });
  return differs;
}

std::int64_t CostRepricer::run(const std::atomic<bool>& stop) {
  std::int64_t lastId = 0;
  db_.write([&](sql::Connection& db) {
    // The highest id is read once, so rows written during the pass fall outside it.
    lastId = db.execAndGet("SELECT COALESCE(MAX(id), 0) FROM events").getInt64();
  });
  std::int64_t priced = 0;
  // Each range excludes its start and includes its end: with lastId 12000 the chunks are (0,
  // 5000], (5000, 10000] and (10000, 15000], giving three transactions.
  for (std::int64_t from = 0; from < lastId; from += kChunkRows) {
    // The stop flag is checked only between chunks, so stop() waits for any chunk already in
    // progress.
    if (stop.load()) {
      return priced;
    }
    db_.write([&](sql::Connection& db) {
      sql::Transaction transaction(db);
      RollupMaintainer rollups(db);
      // Every task with an event in the range is watched before the update, and settle() runs
      // before commit, so the rollups change in the same transaction as the costs.
      sql::Statement touched(db, "SELECT DISTINCT task_id FROM events WHERE id > ? AND id <= ?");
      touched.bind(1, from);
      touched.bind(2, from + kChunkRows);
      while (touched.executeStep()) {
        rollups.watch(touched.getColumn(0).getString());
      }
      priced += db.engine() == sql::Engine::Sqlite ? repriceInSql(db, from, from + kChunkRows)
                                                   : repriceRows(db, from, from + kChunkRows);
      rollups.settle();
      transaction.commit();
    });
  }
  db_.write([&](sql::Connection& db) {
    sql::Statement save(db, "INSERT INTO store_meta (key, value) VALUES ('prices_digest', ?) "
                            "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    save.bind(1, db_.pricer().database().digest());
    save.exec();
  });
  return priced;
}

void CostRepricer::start() {
  // Joins any earlier worker before clearing the flag, so only one pass runs at a time.
  stop();
  stopping_ = false;
  worker_ = std::thread([this] {
    try {
      if (!needed()) {
        return;
      }
      util::Logger::info("prices changed (" + db_.pricer().source() +
                         "); re-pricing stored requests in the background");
      const auto started = std::chrono::steady_clock::now();
      const std::int64_t priced = run(stopping_);
      // A stopped pass ends quietly, without the summary line.
      if (!stopping_.load()) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
        util::Logger::info("re-priced " + std::to_string(priced) + " requests in " +
                           std::to_string(ms) + " ms");
      }
    } catch (const std::exception& error) {
      // An exception ends the pass with a log line instead of escaping the thread.
      util::Logger::error(std::string("re-pricing stopped: ") + error.what());
    }
  });
}

void CostRepricer::stop() {
  // Setting the flag before joining lets a running pass return at its next chunk boundary; with no
  // worker, this call only sets the flag.
  stopping_ = true;
  if (worker_.joinable()) {
    worker_.join();
  }
}

} // namespace manager::store
