#include "manager/store/cost_function.h"

#include "manager/pricing/price_database.h"
#include "manager/pricing/pricer.h"
#include "manager/sql/sqlite_connection.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <sqlite3.h>
#include <string_view>

namespace manager::store {

namespace {

void cost(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 7) {
    sqlite3_result_error(context, "quillmark_cost takes 7 arguments", -1);
    return;
  }
  const auto* pricer = static_cast<const pricing::Pricer*>(sqlite3_user_data(context));
  const auto* text = sqlite3_value_text(argv[0]);
  const std::string_view model =
      text != nullptr ? std::string_view(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_value_bytes(argv[0])))
                      : std::string_view();
  const auto usd = CostFunction::costOf(*pricer, model, sqlite3_value_int64(argv[1]),
                                        sqlite3_value_int64(argv[2]), sqlite3_value_int64(argv[3]),
                                        sqlite3_value_int64(argv[4]), sqlite3_value_int64(argv[5]),
                                        sqlite3_value_int64(argv[6]));
  if (usd) {
    sqlite3_result_double(context, *usd);
  } else {
    sqlite3_result_null(context);
  }
}

void digest(sqlite3_context* context, int /*argc*/, sqlite3_value** /*argv*/) {
  const auto* pricer = static_cast<const pricing::Pricer*>(sqlite3_user_data(context));
  const std::string& value = pricer->database().digest();
  sqlite3_result_text(context, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

} // namespace

std::optional<double> CostFunction::costOf(const pricing::Pricer& pricer, std::string_view model,
                                           std::int64_t occurredMs, std::int64_t input,
                                           std::int64_t output, std::int64_t cacheWrite,
                                           std::int64_t cacheWrite1h, std::int64_t cacheRead) {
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

void CostFunction::install(sql::SqliteConnection& db, const pricing::Pricer& pricer) {
  // SQLite hands the pointer back untouched; the functions only read through it.
  void* data = const_cast<void*>(static_cast<const void*>(&pricer));
  db.database().createFunction("quillmark_cost", 7, false, data, cost);
  db.database().createFunction("quillmark_prices_digest", 0, false, data, digest);
}

} // namespace manager::store
