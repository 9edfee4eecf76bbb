/*
 * Sets up the store for a writing command in two steps, folders first and then the database. Each
 * step catches any std::exception, prints one prefixed line on standard error and reports failure
 * by its return value instead of throwing, so callers only pick the exit code.
 */
#include "manager/runtime/command_store.h"

#include "manager/config/settings.h"
#include "manager/pricing/price_file.h"
#include "manager/runtime/data_directory.h"
#include "manager/store/database.h"

#include <iostream>

namespace manager::runtime {

bool CommandStore::prepareFolders(const config::Settings& settings) {
  try {
    DataDirectory::prepare(settings.dataDir, "data directory", DataDirectory::Access::OwnerOnly);
    // The database's own folder is prepared only when no database URL is set, that is when the
    // store is a local file at dbPath.
    if (settings.databaseUrl.empty()) {
      DataDirectory::prepare(DataDirectory::parentOf(settings.dbPath), "database folder");
    }
    return true;
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: " << error.what() << '\n';
    return false;
  }
}

std::unique_ptr<store::Database> CommandStore::open(const config::Settings& settings) {
  try {
    // Any exception from loading the prices or from opening the store lands in the same catch and
    // the same message.
    return std::make_unique<store::Database>(settings.storeLocation(),
                                             pricing::PriceFile::load(settings.dataDir));
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: cannot open the database "
              << store::Database::displayed(settings.storeLocation()) << ": " << error.what()
              << '\n';
    return nullptr;
  }
}

} // namespace manager::runtime
