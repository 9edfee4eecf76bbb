/*
 * Prices stored requests. install registers SQL functions on an SQLite connection, each given the
 * Pricer as user data. The callbacks check argument counts, read the sqlite3_value arguments and
 * pass them to costOf, so pricing in SQL and pricing in C++ follow one rule.
 */
#include "manager/store/cost_function.h"

#include "manager/pricing/price_database.h"
#include "manager/pricing/pricer.h"
#include "manager/sql/sqlite_connection.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <cmath>
#include <sqlite3.h>
#include <string_view>

namespace manager::store {

namespace {

// The arguments of quillmark_cost, with the agent's figure when there are 8.
CostFunction::Cost costArguments(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto* pricer = static_cast<const pricing::Pricer*>(sqlite3_user_data(context));
  // A NULL model gives a null text pointer and is priced as an empty name; otherwise the length
  // comes from sqlite3_value_bytes.
  const auto* text = sqlite3_value_text(argv[0]);
  const std::string_view model =
      text != nullptr ? std::string_view(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_value_bytes(argv[0])))
                      : std::string_view();
  std::optional<double> agent;
  // A NULL eighth argument counts as no figure from the agent, the same as the seven-argument
  // form.
  if (argc == 8 && sqlite3_value_type(argv[7]) != SQLITE_NULL) {
    agent = sqlite3_value_double(argv[7]);
  }
  return CostFunction::costOf(*pricer, model, sqlite3_value_int64(argv[1]),
                              sqlite3_value_int64(argv[2]), sqlite3_value_int64(argv[3]),
                              sqlite3_value_int64(argv[4]), sqlite3_value_int64(argv[5]),
                              sqlite3_value_int64(argv[6]), agent);
}

void cost(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 7 && argc != 8) {
    sqlite3_result_error(context, "quillmark_cost takes 7 or 8 arguments", -1);
    return;
  }
  const CostFunction::Cost usd = costArguments(context, argc, argv);
  if (usd.usd) {
    sqlite3_result_double(context, *usd.usd);
  } else {
    sqlite3_result_null(context);
  }
}

void costByAgent(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 8) {
    sqlite3_result_error(context, "quillmark_cost_by_agent takes 8 arguments", -1);
    return;
  }
  if (sqlite3_value_type(argv[7]) == SQLITE_NULL) {
    sqlite3_result_int(context, 0); // no figure of the agent's: nothing to price
    return;
  }
  // Prices the row only to learn whether the agent's figure was the one used: 1 when the model has
  // no price and the figure is finite and at least 0.
  sqlite3_result_int(context, costArguments(context, argc, argv).byAgent ? 1 : 0);
}

void digest(sqlite3_context* context, int /*argc*/, sqlite3_value** /*argv*/) {
  const auto* pricer = static_cast<const pricing::Pricer*>(sqlite3_user_data(context));
  const std::string& value = pricer->database().digest();
  // SQLITE_TRANSIENT makes SQLite copy the digest, so the result does not depend on the string's
  // lifetime.
  sqlite3_result_text(context, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

} // namespace

std::optional<double> CostFunction::costOf(const pricing::Pricer& pricer, std::string_view model,
                                           std::int64_t occurredMs, std::int64_t input,
                                           std::int64_t output, std::int64_t cacheWrite,
                                           std::int64_t cacheWrite1h, std::int64_t cacheRead) {
  // Negative counts clamp to 0, the one-hour writes are capped at all writes, and the rest are
  // five-minute writes. For example, cacheWrite 100 with cacheWrite1h 30 gives 70 and 30, while
  // cacheWrite1h 150 gives 0 and 100.
  const std::int64_t writes = std::max<std::int64_t>(0, cacheWrite);
  const std::int64_t writes1h = std::min(std::max<std::int64_t>(0, cacheWrite1h), writes);
  pricing::RequestUsage usage;
  usage.input = std::max<std::int64_t>(0, input);
  usage.output = std::max<std::int64_t>(0, output);
  usage.cacheWrite5m = writes - writes1h;
  usage.cacheWrite1h = writes1h;
  usage.cacheRead = std::max<std::int64_t>(0, cacheRead);
  return pricer.costUsd(model, occurredMs, usage);
}

CostFunction::Cost CostFunction::costOf(const pricing::Pricer& pricer, std::string_view model,
                                        std::int64_t occurredMs, std::int64_t input,
                                        std::int64_t output, std::int64_t cacheWrite,
                                        std::int64_t cacheWrite1h, std::int64_t cacheRead,
                                        std::optional<double> agentUsd) {
  Cost cost{costOf(pricer, model, occurredMs, input, output, cacheWrite, cacheWrite1h, cacheRead),
            false};
  // The agent's figure is used only when the pricer has none, and NaN, infinity and negatives are
  // refused: an unpriced request with an agent figure of -1 stays NULL, with byAgent false.
  if (!cost.usd && agentUsd && std::isfinite(*agentUsd) && *agentUsd >= 0) {
    cost.usd = agentUsd;
    cost.byAgent = true;
  }
  return cost;
}

void CostFunction::install(sql::SqliteConnection& db, const pricing::Pricer& pricer) {
  // SQLite hands the pointer back untouched; the functions only read through it.
  void* data = const_cast<void*>(static_cast<const void*>(&pricer));
  // Registered as not deterministic. quillmark_cost gets separate 7- and 8-argument entries that
  // share one callback, which branches on argc.
  db.database().createFunction("quillmark_cost", 7, false, data, cost);
  db.database().createFunction("quillmark_cost", 8, false, data, cost);
  db.database().createFunction("quillmark_cost_by_agent", 8, false, data, costByAgent);
  db.database().createFunction("quillmark_prices_digest", 0, false, data, digest);
}

} // namespace manager::store
