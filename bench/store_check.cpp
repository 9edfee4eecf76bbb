// Checks a store's aggregates against a recomputation from its events and
// prints EQUAL, or the rows that differ (exit 1). The kill check runs it after
// every SIGKILL. --rebuild recomputes them first (a repair, or a benchmark
// store written by an earlier build of the same schema version).
//
//   build/bin/store_check [--rebuild] PATH/quillmark-lite.db

#include "manager/sql/connection.h"
#include "manager/sql/transaction.h"
#include "manager/store/database.h"
#include "manager/store/rollup_maintainer.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const bool rebuild = argc == 3 && std::string(argv[1]) == "--rebuild";
  if (argc != 2 && !rebuild) {
    std::fprintf(stderr, "usage: store_check [--rebuild] DATABASE\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  try {
    if (rebuild) {
      manager::store::Database writable(path);
      writable.write([](manager::sql::Connection& connection) {
        manager::sql::Transaction transaction(connection);
        manager::store::RollupMaintainer::rebuild(connection);
        transaction.commit();
      });
    }
    const auto db = manager::store::Database::openReadOnly(path);
    std::vector<std::string> differences;
    db->read([&](manager::sql::Connection& connection) {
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
