#pragma once

#include "manager/pricing/match_clause.h"
#include "manager/pricing/price_set.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace manager::pricing {

// When a price of a model's history is in force.
struct PriceConstraint {
  // From this UTC time on (a start_date is its UTC midnight).
  std::optional<std::int64_t> startMs;
  // Daily, between these UTC seconds of the day; an end before the start
  // wraps past midnight.
  std::optional<std::pair<int, int>> dailySeconds;

  [[nodiscard]] bool appliesAt(std::int64_t ms) const;
};

struct ConditionalPrice {
  PriceConstraint constraint;
  PriceSet prices;
};

struct PricedModel {
  std::string providerId;
  std::string id;
  std::string name;
  MatchClause match;
  std::vector<ConditionalPrice> prices; // never empty

  // The price in force at `ms`: the last entry whose constraint holds, else
  // the first.
  [[nodiscard]] const PriceSet& pricesAt(std::int64_t ms) const;
};

// The maintained price database (the data file's format): providers, each
// with rules that recognise its names and its models' price histories.
class PriceDatabase final {
public:
  // Throws std::runtime_error naming the provider or model that is malformed.
  [[nodiscard]] static PriceDatabase fromJson(std::string_view text);
  // The copy compiled into the manager.
  [[nodiscard]] static std::shared_ptr<const PriceDatabase> builtIn();

  // The model a name denotes, or nullptr. A leading "provider/" part that
  // names a provider looks in that provider first; otherwise the providers
  // whose model rule accepts the name are asked before all others. Within a
  // provider the most specific match wins (see MatchClause::score). A name
  // that matches nothing is tried again in lower case.
  [[nodiscard]] const PricedModel* find(std::string_view model) const;

  // A fingerprint of the file's text, to notice a changed price file.
  [[nodiscard]] const std::string& digest() const { return digest_; }
  [[nodiscard]] std::size_t modelCount() const;

private:
  struct Provider {
    std::string id;
    std::optional<MatchClause> modelMatch;
    std::optional<MatchClause> providerMatch;
    std::vector<PricedModel> models;
  };

  // The most specific of the models seen so far; the first wins a tie.
  struct Best {
    const PricedModel* model = nullptr;
    int score = 0;
    Best& in(const Provider& provider, std::string_view name);
  };

  [[nodiscard]] const PricedModel* findExact(std::string_view model) const;

  std::vector<Provider> providers_;
  std::string digest_;
};

} // namespace manager::pricing
