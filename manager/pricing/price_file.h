#pragma once

#include <memory>
#include <string>

namespace manager::pricing {

class Pricer;

// Where the manager's prices come from: a newer price file in the data
// directory, in the built-in database's format, or else the built-in one.
class PriceFile final {
public:
  static constexpr const char* kFileName = "prices.json";

  // The pricer for a manager with this data directory. A file that cannot be
  // read or parsed is logged and the built-in database used instead.
  [[nodiscard]] static std::shared_ptr<const Pricer> load(const std::string& dataDir);
};

} // namespace manager::pricing
