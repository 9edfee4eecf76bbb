#pragma once

#include <string>

namespace manager::config {
struct Settings;
}

namespace manager::runtime {

// `quillmark-lite migrate`: copies the SQLite store at `from` into the
// PostgreSQL database at `to` (store::StoreCopier), with a progress bar on a
// terminal and a one-line summary. Exit code 0 when all was copied, 1 when
// interrupted or failed midway (run it again to go on), 2 when a store
// cannot be opened.
class MigrateCommand final {
public:
  static int run(const config::Settings& settings, const std::string& from, const std::string& to);
};

} // namespace manager::runtime
