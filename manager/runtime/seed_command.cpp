/*
 * Creates the data folders, opens the configured store with the price file, and lets
 * seed::DemoSeeder fill it with the given options, logging the counts it reports. A folder failure
 * returns 2. Any exception while opening or seeding is printed to stderr and returns 1.
 */
#include "manager/runtime/seed_command.h"

#include "manager/config/settings.h"
#include "manager/pricing/price_file.h"
#include "manager/runtime/command_store.h"
#include "manager/store/database.h"
#include "manager/util/logger.h"

#include <iostream>

namespace manager::runtime {

int SeedCommand::run(const config::Settings& settings, seed::SeedOptions options) {
  if (!CommandStore::prepareFolders(settings)) {
    return 2;
  }
  try {
    // Scoped to the try block, so the database is closed before success is returned.
    store::Database db(settings.storeLocation(), pricing::PriceFile::load(settings.dataDir));
    const seed::SeedReport report = seed::DemoSeeder(options).run(db);
    util::Logger::info("seeded " + std::to_string(report.tasks) + " tasks with " +
                       std::to_string(report.events) + " events and " +
                       std::to_string(report.agents) + " agents into " +
                       store::Database::displayed(settings.storeLocation()));
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: seeding " << store::Database::displayed(settings.storeLocation())
              << " failed: " << error.what() << '\n';
    return 1;
  }
  return 0;
}

} // namespace manager::runtime
