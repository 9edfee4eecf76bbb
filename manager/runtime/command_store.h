#pragma once

#include <memory>

namespace manager::config {
struct Settings;
}

namespace manager::store {
class Database;
}

namespace manager::runtime {

// What every command that writes the store does first, the same way, with
// the same words on failure (each says what went wrong on standard error and
// leaves the exit code, 2, to the caller).
class CommandStore final {
public:
  // The data directory (owner-only) and the database's folder exist and can
  // be written; false after saying why not.
  [[nodiscard]] static bool prepareFolders(const config::Settings& settings);
  // The store, opened and migrated, pricing with the data directory's prices;
  // null after saying why it could not be opened.
  [[nodiscard]] static std::unique_ptr<store::Database> open(const config::Settings& settings);
};

} // namespace manager::runtime
