#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace manager::sql {
class Statement;
} // namespace manager::sql

namespace manager::store {

// The slice of tasks a request asks for: started within [fromMs, toMs] (each
// bound optional) and, optionally, of one source tool, one agent, and having
// at least one event of one model, of one project, in one status, with a
// title containing a text. It renders to a fixed SQL condition with
// "?" placeholders; the values are only ever bound, never spliced in.
struct TaskFilter {
  std::optional<std::int64_t> fromMs;
  std::optional<std::int64_t> toMs;
  std::optional<std::string> sourceTool;
  std::optional<std::string> agentId;
  std::optional<std::string> model;
  std::optional<std::string> status; // ACTIVE, COMPLETED or ABANDONED
  // A project: the task's repository name, its project folder, or the last
  // part of that folder (ignoring ASCII case).
  std::optional<std::string> project;
  // Text the title contains, ignoring ASCII letter case; LIKE's wildcards in
  // it are matched literally.
  std::optional<std::string> titleContains;

  // A condition on the tasks table under `alias` ("1" when nothing applies),
  // and the values for its placeholders, in order.
  struct Sql {
    std::string condition;
    std::vector<std::variant<std::int64_t, std::string>> values;
    // Binds the values starting at placeholder `first`; returns the next index.
    int bind(sql::Statement& statement, int first = 1) const;
  };
  [[nodiscard]] Sql toSql(const std::string& alias) const;
};

} // namespace manager::store
