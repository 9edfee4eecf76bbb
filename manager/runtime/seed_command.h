#pragma once

#include "manager/seed/demo_seeder.h"

namespace manager::config {
struct Settings;
}

namespace manager::runtime {

// Fills the configured database with demo activity. Returns the exit code.
class SeedCommand final {
public:
  [[nodiscard]] static int run(const config::Settings& settings, seed::SeedOptions options);
};

} // namespace manager::runtime
