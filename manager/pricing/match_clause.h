#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace manager::pricing {

// One `match` clause of the price database: equals, starts_with, ends_with,
// contains or regex on a name, or an or/and of clauses. Matching is case
// sensitive, as the database writes both spellings where both occur.
class MatchClause final {
public:
  // Throws std::runtime_error naming what is wrong with `json`.
  [[nodiscard]] static MatchClause parse(const nlohmann::json& json);

  [[nodiscard]] bool matches(std::string_view name) const { return score(name) > 0; }

  // How specifically the clause names `name`, 0 when it does not match: an
  // exact name beats a prefix or suffix, which beats a substring, which beats
  // a regular expression; among equals the longer literal wins. An `or`
  // scores its best matching branch, an `and` its best branch when all match.
  [[nodiscard]] int score(std::string_view name) const;

private:
  [[nodiscard]] static MatchClause parseAt(const nlohmann::json& json, int depth);

  enum class Kind { Equals, StartsWith, EndsWith, Contains, Regex, Or, And };
  Kind kind_ = Kind::Equals;
  std::string text_;
  std::shared_ptr<const std::regex> regex_;
  std::vector<MatchClause> parts_;
};

} // namespace manager::pricing
