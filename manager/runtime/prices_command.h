#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace manager::pricing {
class Pricer;
}

namespace manager::runtime {

// `quillmark-lite prices MODEL...`: which price entry each model name
// resolves to and the rates in force, so a user can check a cost.
class PricesCommand final {
public:
  // Writes the report to `out`; returns 0 when every name has a price (or is
  // a local model), 1 otherwise.
  static int report(const pricing::Pricer& pricer, const std::vector<std::string>& models,
                    std::int64_t atMs, std::ostream& out);
};

} // namespace manager::runtime
