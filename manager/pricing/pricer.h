#pragma once

#include "manager/pricing/price_set.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace manager::pricing {

class PriceDatabase;
struct PricedModel;

// Prices requests from a price database: the model's entry (names resolved
// once and remembered), the price in force at the request's time and the
// tier its input reaches. Safe to share between threads.
class Pricer final {
public:
  // `source` says where the database came from, for logs and `prices`.
  Pricer(std::shared_ptr<const PriceDatabase> database, std::string source);
  ~Pricer();
  Pricer(const Pricer&) = delete;
  Pricer& operator=(const Pricer&) = delete;

  // The database compiled into the manager.
  [[nodiscard]] static std::shared_ptr<const Pricer> builtIn();

  // The request's cost in USD; 0 for a locally hosted model or a request
  // without tokens; nullopt when the database has no price for the model
  // (logged once per model).
  [[nodiscard]] std::optional<double> costUsd(std::string_view model, std::int64_t occurredMs,
                                              const RequestUsage& usage) const;

  // The entry a model name resolves to, or nullptr.
  [[nodiscard]] const PricedModel* resolve(std::string_view model) const;

  [[nodiscard]] const PriceDatabase& database() const { return *database_; }
  [[nodiscard]] const std::string& source() const { return source_; }

  // Names of locally hosted models (an Ollama tag, a localhost endpoint...),
  // which cost nothing.
  [[nodiscard]] static bool isLocalModel(std::string_view model);

private:
  std::shared_ptr<const PriceDatabase> database_;
  std::string source_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, const PricedModel*> resolved_;
  mutable std::unordered_set<std::string> reported_;
};

} // namespace manager::pricing
