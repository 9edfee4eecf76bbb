#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace manager::pricing {

// The tokens of one API request. `input` is the fresh (uncached) input; the
// request's whole input also counts its cache reads and writes.
struct RequestUsage {
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cacheRead = 0;
  std::int64_t cacheWrite5m = 0;
  std::int64_t cacheWrite1h = 0;

  [[nodiscard]] std::int64_t totalInput() const {
    return input + cacheRead + cacheWrite5m + cacheWrite1h;
  }
  [[nodiscard]] bool empty() const { return totalInput() + output == 0; }
};

// A price in USD per million tokens, possibly tiered: once a request's whole
// input passes a tier's start, that tier's price applies to all its tokens of
// this kind (the providers' "cliff" model, not a marginal one).
class Rate final {
public:
  struct Tier {
    std::int64_t start = 0;
    double price = 0;
  };

  Rate() = default;
  explicit Rate(double base, std::vector<Tier> tiers = {});
  // A number, or {"base": number, "tiers": [{"start": integer, "price": number}]}.
  [[nodiscard]] static Rate parse(const nlohmann::json& json);

  [[nodiscard]] double at(std::int64_t totalInput) const;
  [[nodiscard]] double base() const { return base_; }
  [[nodiscard]] const std::vector<Tier>& tiers() const { return tiers_; }

private:
  double base_ = 0;
  std::vector<Tier> tiers_; // by start, ascending
};

// One model's prices at one time. Rates the database leaves out fall back to
// their nearest kin: cache writes of either lifetime to the plain cache-write
// rate, and cache traffic without any cache rate to the input rate (those
// tokens are input, and an estimate should not drop them).
struct PriceSet {
  std::optional<Rate> input;
  std::optional<Rate> output;
  std::optional<Rate> cacheRead;
  std::optional<Rate> cacheWrite;
  std::optional<Rate> cacheWrite5m;
  std::optional<Rate> cacheWrite1h;
  double perThousandRequests = 0;

  // Throws std::runtime_error when a rate has the wrong shape.
  [[nodiscard]] static PriceSet parse(const nlohmann::json& json);

  // The rates a request of `totalInput` tokens pays, per million tokens.
  struct Rates {
    double input = 0;
    double output = 0;
    double cacheRead = 0;
    double cacheWrite5m = 0;
    double cacheWrite1h = 0;
  };
  [[nodiscard]] Rates ratesAt(std::int64_t totalInput) const;

  [[nodiscard]] double costUsd(const RequestUsage& usage) const;
};

} // namespace manager::pricing
