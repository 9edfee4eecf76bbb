#pragma once

#include <cstdint>

namespace manager::store {
class Database;
}

namespace manager::seed {

struct SeedOptions {
  std::int64_t tasks = 400;
  std::int64_t days = 30;
  std::uint64_t seed = 42;
  std::int64_t untilMs = 0; // the end of the seeded period (normally now)
};

struct SeedReport {
  std::int64_t agents = 0;
  std::int64_t tasks = 0;
  std::int64_t events = 0;
};

// Writes realistic demo activity: agents, tasks of every tool and status over
// the chosen days, with timelines of every event type. The same options give
// the same rows; tasks already seeded under the same ids are replaced.
class DemoSeeder final {
public:
  explicit DemoSeeder(SeedOptions options) : options_(options) {}
  SeedReport run(store::Database& db) const;

private:
  SeedOptions options_;
};

} // namespace manager::seed
