#pragma once
#include "manager/sql/statement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>
namespace manager::sql {
#include "manager/sql/statement.h"
class Statement;
#include "manager/sql/statement.h"
} // namespace manager::sql
#include "manager/sql/statement.h"
namespace manager::store {
#include "manager/sql/statement.h"
// The slice of tasks a request asks for: started within [fromMs, toMs] (each
#include "manager/sql/statement.h"
// bound optional) and, optionally, of one source tool, one agent, and having
#include "manager/sql/statement.h"
// at least one event of one model, in one status, with a title containing
#include "manager/sql/statement.h"
// a text. It renders to a fixed SQL condition with
#include "manager/sql/statement.h"
// "?" placeholders; the values are only ever bound, never spliced in.
#include "manager/sql/statement.h"
struct TaskFilter {
#include "manager/sql/statement.h"
  std::optional<std::int64_t> fromMs;
#include "manager/sql/statement.h"
  std::optional<std::int64_t> toMs;
#include "manager/sql/statement.h"
  std::optional<std::string> sourceTool;
#include "manager/sql/statement.h"
  std::optional<std::string> agentId;
#include "manager/sql/statement.h"
  std::optional<std::string> model;
#include "manager/sql/statement.h"
  std::optional<std::string> status; // ACTIVE, COMPLETED or ABANDONED
#include "manager/sql/statement.h"
  // Text the title contains, ignoring ASCII letter case; LIKE's wildcards in
#include "manager/sql/statement.h"
  // it are matched literally.
#include "manager/sql/statement.h"
  std::optional<std::string> titleContains;
#include "manager/sql/statement.h"
  // A condition on the tasks table under `alias` ("1" when nothing applies),
#include "manager/sql/statement.h"
  // and the values for its placeholders, in order.
#include "manager/sql/statement.h"
  struct Sql {
#include "manager/sql/statement.h"
    std::string condition;
#include "manager/sql/statement.h"
    std::vector<std::variant<std::int64_t, std::string>> values;
#include "manager/sql/statement.h"
    // Binds the values starting at placeholder `first`; returns the next index.
#include "manager/sql/statement.h"
    int bind(sql::Statement& statement, int first = 1) const;
#include "manager/sql/statement.h"
  };
#include "manager/sql/statement.h"
  [[nodiscard]] Sql toSql(const std::string& alias) const;
#include "manager/sql/statement.h"
};
#include "manager/sql/statement.h"
} // namespace manager::store
#include "manager/sql/statement.h"
