#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace manager::sql {

// SQL whose parameters are written as SQLite takes them (`?`, `?7`, `:name`,
// `@name`, `$name`) rewritten with PostgreSQL's numbered ones (`$1`, ...).
// Quoted text, quoted names, comments and `::` casts are left as they are.
struct Placeholders final {
  std::string sql;
  int count = 0;
  // Each named parameter with its number.
  std::vector<std::pair<std::string, int>> names;

  [[nodiscard]] static Placeholders rewrite(std::string_view sql);
};

} // namespace manager::sql
