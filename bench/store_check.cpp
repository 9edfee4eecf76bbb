// Checks a store's aggregates against a recomputation from its events and
// prints EQUAL, or the rows that differ (exit 1). The kill check runs it after
// every SIGKILL; it also tells whether a store needs a repair.
//
//   build/bin/store_check PATH/quillmark-lite.db

#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"

#include <SQLiteCpp/Database.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: store_check DATABASE\n");
    return 2;
  }
  try {
    const auto db = manager::store::Database::openReadOnly(argv[1]);
    std::vector<std::string> differences;
    db->read([&](SQLite::Database& connection) {
      differences = manager::store::RollupMaintainer::differences(connection);
    });
    if (differences.empty()) {
      std::printf("aggregates: EQUAL\n");
      return 0;
    }
    std::printf("aggregates: DIFFERENT (%zu rows)\n", differences.size());
    for (std::size_t i = 0; i < differences.size() && i < 20; ++i) {
      std::printf("  %s\n", differences[i].c_str());
    }
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "store_check: %s\n", error.what());
    return 2;
  }
}
