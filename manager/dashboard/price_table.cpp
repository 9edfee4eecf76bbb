/*
 * Parses a JSON list of per-million-token prices, keyed by lower-cased name prefix, and prices one
 * model's token use with it. fromJson checks every entry and throws on the first bad one, and
 * builtIn parses the embedded table once, on first use. costUsd gives 0 for empty or locally
 * hosted names; otherwise it takes the longest matching prefix of the whole name, then of the part
 * after its last slash.
 */
#include "manager/dashboard/price_table.h"

#include "manager/model_prices.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace manager::dashboard {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

} // namespace

PriceTable PriceTable::fromJson(std::string_view text) {
  // Parsing without exceptions yields a discarded value on bad syntax, which fails is_object, so a
  // syntax error throws the same runtime_error as a wrong shape.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("models") || !json["models"].is_array()) {
    throw std::runtime_error("the price table needs a \"models\" array");
  }
  PriceTable table;
  for (const auto& entry : json["models"]) {
    if (!entry.is_object() || !entry.contains("prefix") || !entry["prefix"].is_string()) {
      throw std::runtime_error("every price entry needs a text \"prefix\"");
    }
    ModelPrice price;
    // Lower-cased so that find can compare it with the lower-cased model name.
    price.prefix = lower(entry["prefix"].get<std::string>());
    const auto rate = [&entry](const char* key) {
      const auto it = entry.find(key);
      // Each of the four rates must be present, a number and not negative.
      if (it == entry.end() || !it->is_number() || it->get<double>() < 0) {
        throw std::runtime_error(std::string("price entry without a number \"") + key + "\"");
      }
      return it->get<double>();
    };
    price.input = rate("input");
    price.output = rate("output");
    price.cacheWrite = rate("cacheWrite");
    price.cacheRead = rate("cacheRead");
    table.prices_.push_back(std::move(price));
  }
  return table;
}

const PriceTable& PriceTable::builtIn() {
  // A function-local static is built once, even with concurrent first calls; a malformed embedded
  // table would throw from every call that tries to build it.
  static const PriceTable table = fromJson(kModelPricesJson);
  return table;
}

bool PriceTable::isLocalModel(const std::string& model) {
  const std::string name = lower(model);
  // The name is lower-cased first, so "Ollama/x" counts as local too.
  for (const char* prefix : {"ollama/", "local/", "local-", "lm-studio/", "llamafile/"}) {
    if (startsWith(name, prefix)) {
      return true;
    }
  }
  return name == "local" || name.find("localhost") != std::string::npos ||
         name.find("127.0.0.1") != std::string::npos || name.find("0.0.0.0") != std::string::npos;
}

const ModelPrice* PriceTable::find(const std::string& lowerName) const {
  const ModelPrice* best = nullptr;
  for (const ModelPrice& price : prices_) {
    if (startsWith(lowerName, price.prefix) &&
        (best == nullptr || price.prefix.size() > best->prefix.size())) {
      best = &price;
    }
  }
  return best;
}

double PriceTable::costUsd(const std::string& model, const TokenUse& use) const {
  if (model.empty() || isLocalModel(model)) {
    return 0.0;
  }
  const std::string name = lower(model);
  const ModelPrice* price = find(name);
  if (price == nullptr) {
    // E.g. "provider/abc-1" with no match of its own is tried again as "abc-1".
    if (const auto slash = name.rfind('/'); slash != std::string::npos) {
      price = find(name.substr(slash + 1));
    }
  }
  if (price == nullptr) {
    return 0.0;
  }
  // Rates are per million tokens: 2000 input tokens at 3.0 give 2000 * 3 / 1000000 = 0.006.
  return (static_cast<double>(use.input) * price->input +
          static_cast<double>(use.output) * price->output +
          static_cast<double>(use.cacheWrite) * price->cacheWrite +
          static_cast<double>(use.cacheRead) * price->cacheRead) /
         1'000'000.0;
}

} // namespace manager::dashboard
