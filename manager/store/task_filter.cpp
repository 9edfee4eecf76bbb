#include "manager/store/task_filter.h"

#include "manager/sql/statement.h"

#include <initializer_list>
#include <string_view>

namespace manager::store {

int TaskFilter::Sql::bind(sql::Statement& statement, int first) const {
  int index = first;
  for (const auto& value : values) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      statement.bind(index, *number);
    } else {
      statement.bind(index, std::get<std::string>(value));
    }
    ++index;
  }
  return index;
}

namespace {

// Appending piece by piece (rather than operator+) also keeps GCC 12's
// false -Wrestrict alarm about std::string concatenation quiet.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) {
    text.append(piece);
  }
  return text;
}

// `prefix` + text + "%" with LIKE's own characters (and the escape) escaped
// in the text, so a search for "50%" or "a_b" finds exactly that.
std::string likePattern(std::string_view prefix, std::string_view text) {
  std::string pattern(prefix);
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') {
      pattern.push_back('\\');
    }
    pattern.push_back(c);
  }
  return pattern;
}

} // namespace

TaskFilter::Sql TaskFilter::toSql(const std::string& alias) const {
  Sql sql;
  std::vector<std::string> parts;
  if (fromMs) {
    parts.push_back(joined({alias, ".started_ms >= ?"}));
    sql.values.emplace_back(*fromMs);
  }
  if (toMs) {
    parts.push_back(joined({alias, ".started_ms <= ?"}));
    sql.values.emplace_back(*toMs);
  }
  if (sourceTool) {
    parts.push_back(joined({alias, ".source_tool = ?"}));
    sql.values.emplace_back(*sourceTool);
  }
  if (agentId) {
    parts.push_back(joined({alias, ".agent_id = ?"}));
    sql.values.emplace_back(*agentId);
  }
  if (model) {
    // A lookup per candidate task: the other conditions (a range) narrow first.
    parts.push_back(joined({"EXISTS (SELECT 1 FROM task_models fm WHERE fm.task_id = ", alias,
                            ".id AND fm.model = ?)"}));
    sql.values.emplace_back(*model);
  }
  if (project) {
    // The folder's last part ignores ASCII case on both engines, as the title does.
    parts.push_back(joined({"(", alias, ".repo_name = ? OR ", alias, ".project_root = ? OR lower(",
                            alias, ".project_root) LIKE lower(?) ESCAPE '\\')"}));
    sql.values.emplace_back(*project);
    sql.values.emplace_back(*project);
    sql.values.emplace_back(likePattern("%/", *project));
  }
  if (status) {
    parts.push_back(joined({alias, ".status = ?"}));
    sql.values.emplace_back(*status);
  }
  if (titleContains) {
    // lower() on both sides: SQLite's LIKE ignores ASCII case, PostgreSQL's
    // does not.
    parts.push_back(joined({"lower(", alias, ".title) LIKE lower(?) ESCAPE '\\'"}));
    sql.values.emplace_back(likePattern("%", *titleContains) + "%");
  }
  std::string condition("1 = 1");
  for (const std::string& part : parts) {
    condition.append(" AND ").append(part);
  }
  sql.condition = std::move(condition);
  return sql;
}

} // namespace manager::store
