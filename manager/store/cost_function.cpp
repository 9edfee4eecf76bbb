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

std::int64_t count(sqlite3_value* value) {
  return std::max<sqlite3_int64>(0, sqlite3_value_int64(value));
}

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
  const std::int64_t cacheWrite = count(argv[4]);
  const std::int64_t cacheWrite1h = std::min(count(argv[5]), cacheWrite);
  pricing::RequestUsage usage;
  usage.input = count(argv[2]);
  usage.output = count(argv[3]);
  usage.cacheWrite5m = cacheWrite - cacheWrite1h;
  usage.cacheWrite1h = cacheWrite1h;
  usage.cacheRead = count(argv[6]);
  const auto usd = pricer->costUsd(model, sqlite3_value_int64(argv[1]), usage);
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

void CostFunction::install(sql::SqliteConnection& db, const pricing::Pricer& pricer) {
  // SQLite hands the pointer back untouched; the functions only read through it.
  void* data = const_cast<void*>(static_cast<const void*>(&pricer));
  db.database().createFunction("quillmark_cost", 7, false, data, cost);
  db.database().createFunction("quillmark_prices_digest", 0, false, data, digest);
}

} // namespace manager::store
