/*
 * Loads the price database from JSON text into providers, models and price histories that may be
 * limited by date or by time of day, then resolves a model name to a priced model. fromJson checks
 * everything while parsing and prefixes each error with the provider and model it concerns. find
 * filters and case-folds the name, then calls findExact, which searches in three stages: a
 * provider named before a slash, then providers whose model rule accepts the bare name, then all
 * providers. Best keeps the highest MatchClause score seen.
 */
#include "manager/pricing/price_database.h"

#include "manager/price_data.h"
#include "manager/util/ascii_case.h"
#include "manager/util/fnv1a.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace manager::pricing {

namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMsPerDay = kSecondsPerDay * kMsPerSecond;
// Longer "names" are not model names; matching them would only cost time.
constexpr std::size_t kMaxModelName = 256;

std::string textOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "2026-03-13" as its UTC midnight.
std::int64_t parseDate(const std::string& text) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  char tail = 0;
  // Exactly three fields must convert. Any text after the day fills %c and makes the count 4, so a
  // trailing time is rejected.
  if (std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) {
    throw std::runtime_error("start_date is not YYYY-MM-DD: " + text);
  }
  const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m),
                                         std::chrono::day(d)};
  // year_month_day::ok rejects days a month lacks, such as the 30th of February, which sscanf
  // alone accepts.
  if (!date.ok()) {
    throw std::runtime_error("start_date is not a date: " + text);
  }
  return static_cast<std::int64_t>(std::chrono::sys_days(date).time_since_epoch().count()) *
         kMsPerDay;
}

// "16:30:00Z" (or without seconds or zone; only UTC is written) as seconds of the day.
int parseTimeOfDay(const std::string& text) {
  unsigned h = 0;
  unsigned m = 0;
  unsigned s = 0;
  int used = 0;
  // HH:MM:SS is tried first, and HH:MM only if that fails, leaving seconds at 0. %n records how
  // many characters were consumed so the rest can be checked as the zone. For example, "16:30Z"
  // reads 16 and 30, leaves "Z" as the zone and yields 59400.
  if (std::sscanf(text.c_str(), "%2u:%2u:%2u%n", &h, &m, &s, &used) != 3 &&
      std::sscanf(text.c_str(), "%2u:%2u%n", &h, &m, &used) != 2) {
    throw std::runtime_error("not a time of day: " + text);
  }
  const std::string zone = text.substr(static_cast<std::size_t>(used));
  if (h > 23 || m > 59 || s > 59 || !(zone.empty() || zone == "Z" || zone == "+00:00")) {
    throw std::runtime_error("not a UTC time of day: " + text);
  }
  return static_cast<int>(h * 3600 + m * 60 + s);
}

PriceConstraint parseConstraint(const nlohmann::json& json) {
  PriceConstraint constraint;
  if (!json.is_object()) {
    throw std::runtime_error("a constraint is an object");
  }
  // A start_date wins when both forms are present, and a time window needs both ends. A non-string
  // value becomes empty text, which the parsers then reject.
  if (json.contains("start_date")) {
    constraint.startMs = parseDate(textOf(json, "start_date"));
  } else if (json.contains("start_time") && json.contains("end_time")) {
    constraint.dailySeconds = {parseTimeOfDay(textOf(json, "start_time")),
                               parseTimeOfDay(textOf(json, "end_time"))};
  } else {
    throw std::runtime_error("unknown price constraint");
  }
  return constraint;
}

std::vector<ConditionalPrice> parsePrices(const nlohmann::json& json) {
  std::vector<ConditionalPrice> prices;
  if (json.is_object()) {
    // A bare object is one unconstrained price. Together with the non-empty-list rule below, this
    // keeps PricedModel::prices from ever being empty, which pricesAt relies on.
    prices.push_back({{}, PriceSet::parse(json)});
  } else if (json.is_array() && !json.empty()) {
    for (const auto& entry : json) {
      if (!entry.is_object() || !entry.contains("prices")) {
        throw std::runtime_error("a conditional price needs \"prices\"");
      }
      ConditionalPrice price;
      // An absent or null constraint leaves both optionals empty, so that price applies at any
      // time.
      if (entry.contains("constraint") && !entry["constraint"].is_null()) {
        price.constraint = parseConstraint(entry["constraint"]);
      }
      price.prices = PriceSet::parse(entry["prices"]);
      prices.push_back(std::move(price));
    }
  } else {
    throw std::runtime_error("\"prices\" is a price set or a non-empty list");
  }
  return prices;
}

} // namespace

bool PriceConstraint::appliesAt(std::int64_t ms) const {
  if (startMs && ms < *startMs) {
    return false;
  }
  if (dailySeconds) {
    // The double modulo keeps the second of day within 0..86399 even for negative times: -1000 ms
    // becomes second 86399.
    const std::int64_t second = ((ms % kMsPerDay + kMsPerDay) % kMsPerDay) / kMsPerSecond;
    const auto [from, to] = *dailySeconds;
    // Windows are half-open. 22:00 (79200) to 06:00 (21600) wraps, so second 3600 matches. A
    // window whose two ends are equal matches nothing.
    return from <= to ? second >= from && second < to : second >= from || second < to;
  }
  return true;
}

const PriceSet& PricedModel::pricesAt(std::int64_t ms) const {
  // Walking from the back lets a later history entry override earlier ones, so an unconstrained
  // entry placed after others always wins.
  for (auto it = prices.rbegin(); it != prices.rend(); ++it) {
    if (it->constraint.appliesAt(ms)) {
      return it->prices;
    }
  }
  return prices.front().prices;
}

PriceDatabase PriceDatabase::fromJson(std::string_view text) {
  // Parsing without exceptions yields a discarded value on bad JSON, which then fails the list
  // check below with one message.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_array()) {
    throw std::runtime_error("the price file is not a JSON list of providers");
  }
  PriceDatabase db;
  // The digest hashes the raw text, so any byte change, even in whitespace, gives a new
  // fingerprint.
  db.digest_ = util::hex64(util::fnv1a64(text));
  for (const auto& entry : json) {
    Provider provider;
    provider.id = entry.is_object() ? textOf(entry, "id") : std::string();
    if (provider.id.empty() || !entry.contains("models") || !entry["models"].is_array()) {
      throw std::runtime_error("every provider needs an \"id\" and a \"models\" list");
    }
    // From here on, errors get the provider id as a prefix, and model errors also get the model
    // id, as in "provider p: model m: ...".
    try {
      if (entry.contains("model_match")) {
        provider.modelMatch = MatchClause::parse(entry["model_match"]);
      }
      if (entry.contains("provider_match")) {
        provider.providerMatch = MatchClause::parse(entry["provider_match"]);
      }
      for (const auto& m : entry["models"]) {
        PricedModel model;
        model.providerId = provider.id;
        model.id = m.is_object() ? textOf(m, "id") : std::string();
        if (model.id.empty()) {
          throw std::runtime_error("a model needs an \"id\"");
        }
        if (!m.contains("match") || !m.contains("prices")) {
          throw std::runtime_error("model " + model.id + " needs a \"match\" and \"prices\"");
        }
        model.name = textOf(m, "name");
        try {
          model.match = MatchClause::parse(m["match"]);
          model.prices = parsePrices(m["prices"]);
        } catch (const std::runtime_error& error) {
          throw std::runtime_error("model " + model.id + ": " + error.what());
        }
        provider.models.push_back(std::move(model));
      }
    } catch (const std::runtime_error& error) {
      throw std::runtime_error("provider " + provider.id + ": " + error.what());
    }
    db.providers_.push_back(std::move(provider));
  }
  return db;
}

std::shared_ptr<const PriceDatabase> PriceDatabase::builtIn() {
  // The function-local static parses the built-in text once, on the first call, and every caller
  // shares that one database. The minus one drops the array's terminating NUL.
  static const auto db = std::make_shared<const PriceDatabase>(fromJson(std::string_view(kBuiltInPricesJson, sizeof kBuiltInPricesJson - 1)));
  return db;
}

std::size_t PriceDatabase::modelCount() const {
  std::size_t count = 0;
  for (const Provider& provider : providers_) {
    count += provider.models.size();
  }
  return count;
}

PriceDatabase::Best& PriceDatabase::Best::in(const Provider& provider, std::string_view name) {
  for (const PricedModel& candidate : provider.models) {
    // Strictly greater keeps the first model on a tie. It also never picks a model that does not
    // match, since a miss scores 0.
    if (const int s = candidate.match.score(name); s > score) {
      model = &candidate;
      score = s;
    }
  }
  return *this;
}

const PricedModel* PriceDatabase::find(std::string_view model) const {
  if (model.empty() || model.size() > kMaxModelName) {
    return nullptr;
  }
  if (const PricedModel* found = findExact(model)) {
    return found;
  }
  const std::string lowered = util::lowerAscii(model);
  // The lower-case retry runs only when lowering changed the text, so an already lower-case name
  // is not searched twice.
  return lowered != model ? findExact(lowered) : nullptr;
}

const PricedModel* PriceDatabase::findExact(std::string_view model) const {
  if (const auto slash = model.find('/'); slash != std::string_view::npos) {
    const std::string_view hint = model.substr(0, slash);
    const std::string_view rest = model.substr(slash + 1);
    for (const Provider& provider : providers_) {
      if (provider.id == hint || (provider.providerMatch && provider.providerMatch->matches(hint))) {
        // Within a hinted provider, the part after the slash is scored first, and the full name
        // replaces that result only with a strictly higher score. The first hinted provider with
        // any match returns, even if a later one would score higher.
        if (const PricedModel* found = Best{}.in(provider, rest).in(provider, model).model) {
          return found;
        }
      }
    }
  }
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so bare is the whole name. With
  // slashes, "a/b/c" gives "c".
  const std::string_view bare = model.substr(model.rfind('/') + 1);
  for (const Provider& provider : providers_) {
    if (provider.modelMatch && provider.modelMatch->matches(bare)) {
      if (const PricedModel* found = Best{}.in(provider, bare).model) {
        return found;
      }
    }
  }
  // The last stage shares one Best across every provider, so on equal scores the provider listed
  // earlier wins. The bare name is tried before the full one.
  for (const std::string_view name : {bare, model}) {
    Best best;
    for (const Provider& provider : providers_) {
      best.in(provider, name);
    }
    if (best.model != nullptr) {
      return best.model;
    }
  }
  return nullptr;
}

} // namespace manager::pricing
