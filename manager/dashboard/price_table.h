#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace manager::dashboard {

// USD per million tokens of one model family.
struct ModelPrice {
  std::string prefix;
  double input = 0;
  double output = 0;
  double cacheWrite = 0;
  double cacheRead = 0;
};

// Token counts of one model, fresh input and cache traffic apart.
struct TokenUse {
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cacheWrite = 0;
  std::int64_t cacheRead = 0;
};

// The estimated price table (manager/data/model_prices.json).
class PriceTable final {
public:
  // Parses a table in the data file's form; throws std::runtime_error when malformed.
  [[nodiscard]] static PriceTable fromJson(std::string_view text);
  // The table built into the manager.
  [[nodiscard]] static const PriceTable& builtIn();

  // Longest matching prefix of the lower-cased name, or of its last path part;
  // local and unknown models cost 0.
  [[nodiscard]] double costUsd(const std::string& model, const TokenUse& use) const;

  // The same test the application uses to mark a model as locally hosted.
  [[nodiscard]] static bool isLocalModel(const std::string& model);

private:
  [[nodiscard]] const ModelPrice* find(const std::string& lowerName) const;
  std::vector<ModelPrice> prices_;
};

} // namespace manager::dashboard
