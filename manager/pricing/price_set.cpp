/*
 * Parses a model's token rates, each optionally tiered by total input, and turns one request's
 * token counts into a dollar cost. Rate::parse and PriceSet::parse check values while reading.
 * ratesAt picks each rate for the request's total input and fills missing cache rates from other
 * rates, and costUsd multiplies and sums the results.
 */
#include "manager/pricing/price_set.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace manager::pricing {

namespace {

constexpr double kTokensPerMillion = 1'000'000.0;
constexpr double kRequestsPerThousand = 1'000.0;

double nonNegative(const nlohmann::json& json, const std::string& what) {
  // Non-numbers and negatives are refused; zero is accepted.
  if (!json.is_number() || json.get<double>() < 0) {
    throw std::runtime_error(what + " needs a number of at least 0");
  }
  return json.get<double>();
}

std::optional<Rate> rateOf(const nlohmann::json& set, const char* key) {
  const auto it = set.find(key);
  if (it == set.end()) {
    return std::nullopt;
  }
  try {
    return Rate::parse(*it);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(key) + ": " + error.what());
  }
}

double valueAt(const std::optional<Rate>& rate, std::int64_t totalInput, double fallback) {
  return rate ? rate->at(totalInput) : fallback;
}

} // namespace

Rate::Rate(double base, std::vector<Tier> tiers) : base_(base), tiers_(std::move(tiers)) {
  // Sorting by start lets at() take the last tier passed. The stable order keeps tiers with equal
  // starts in file order, so the later one wins.
  std::stable_sort(tiers_.begin(), tiers_.end(),
                   [](const Tier& a, const Tier& b) { return a.start < b.start; });
}

Rate Rate::parse(const nlohmann::json& json) {
  if (json.is_number()) {
    return Rate(nonNegative(json, "a rate"));
  }
  if (!json.is_object() || !json.contains("base") || !json.contains("tiers") ||
      !json["tiers"].is_array()) {
    throw std::runtime_error("a rate is a number or {\"base\", \"tiers\"}");
  }
  std::vector<Tier> tiers;
  for (const auto& tier : json["tiers"]) {
    if (!tier.is_object() || !tier.contains("start") || !tier["start"].is_number_integer() ||
        tier["start"].get<std::int64_t>() < 0 || !tier.contains("price")) {
      throw std::runtime_error("a tier needs a whole \"start\" of at least 0 and a \"price\"");
    }
    tiers.push_back({tier["start"].get<std::int64_t>(), nonNegative(tier["price"], "a tier")});
  }
  return Rate(nonNegative(json["base"], "\"base\""), std::move(tiers));
}

double Rate::at(std::int64_t totalInput) const {
  double price = base_;
  for (const Tier& tier : tiers_) {
    // A tier applies above its start, not at it. Base 3 with a tier at start 200000 and price 6
    // gives 3 for 200000 input tokens and 6 for 200001.
    if (totalInput > tier.start) {
      price = tier.price;
    }
  }
  return price;
}

PriceSet PriceSet::parse(const nlohmann::json& json) {
  if (!json.is_object()) {
    throw std::runtime_error("a price set is an object");
  }
  PriceSet set;
  set.input = rateOf(json, "input_mtok");
  set.output = rateOf(json, "output_mtok");
  set.cacheRead = rateOf(json, "cache_read_mtok");
  set.cacheWrite = rateOf(json, "cache_write_mtok");
  set.cacheWrite5m = rateOf(json, "cache_write_5m_mtok");
  set.cacheWrite1h = rateOf(json, "cache_write_1h_mtok");
  if (const auto it = json.find("requests_kcount"); it != json.end()) {
    set.perThousandRequests = nonNegative(*it, "requests_kcount");
  }
  return set;
}

PriceSet::Rates PriceSet::ratesAt(std::int64_t totalInput) const {
  Rates rates;
  rates.input = valueAt(input, totalInput, 0);
  rates.output = valueAt(output, totalInput, 0);
  // Missing cache rates fall back in a chain: cache read and cache write default to the input
  // rate, and the 5m and 1h writes default to cache write. With input 3 and cache_write_mtok 3.75,
  // both writes cost 3.75 and reads cost 3.
  rates.cacheRead = valueAt(cacheRead, totalInput, rates.input);
  const double cacheWriteRate = valueAt(cacheWrite, totalInput, rates.input);
  rates.cacheWrite5m = valueAt(cacheWrite5m, totalInput, cacheWriteRate);
  rates.cacheWrite1h = valueAt(cacheWrite1h, totalInput, cacheWriteRate);
  return rates;
}

double PriceSet::costUsd(const RequestUsage& usage) const {
  const Rates rates = ratesAt(usage.totalInput());
  const auto tokens = [](std::int64_t count, double perMillion) {
    // Negative counts are treated as zero.
    return static_cast<double>(std::max<std::int64_t>(count, 0)) * perMillion;
  };
  // Rates are per million tokens, and the per-thousand price adds one request's share. For
  // example, 1000 input tokens at 3 and 500 output tokens at 15 give (3000 + 7500) / 1e6 = 0.0105
  // dollars, plus 0.01 when requests_kcount is 10.
  return (tokens(usage.input, rates.input) + tokens(usage.output, rates.output) +
          tokens(usage.cacheRead, rates.cacheRead) +
          tokens(usage.cacheWrite5m, rates.cacheWrite5m) +
          tokens(usage.cacheWrite1h, rates.cacheWrite1h)) /
             kTokensPerMillion +
         perThousandRequests / kRequestsPerThousand;
}

} // namespace manager::pricing
