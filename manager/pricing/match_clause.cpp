/*
 * Parses one price-database match clause from JSON into a small tree and scores how specifically
 * it names a model string. parse checks the whole tree up front and compiles any regex once, so
 * score itself never throws on bad clause data. score walks the tree, scoring literal kinds by
 * rank and combining or/and branches by their maximum.
 */
#include "manager/pricing/match_clause.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace manager::pricing {

namespace {

// A clause's score is its kind's rank × kRankStep plus the length of its
// literal, so the length only decides between clauses of one kind.
constexpr int kRankStep = 1000;
// Capping the length at 999 keeps a long literal from reaching the next rank. A contains clause of
// 1500 characters scores 2999, still below any starts_with, which scores at least 3001.
constexpr int kMaxLiteral = kRankStep - 1;
constexpr int kRankEquals = 4;
constexpr int kRankAffix = 3;
constexpr int kRankContains = 2;
constexpr int kRankRegex = 1;
// Deeper nesting than this is not a price file but an attack on the parser.
constexpr int kMaxDepth = 16;

int literalScore(int rank, std::size_t length) {
  return rank * kRankStep + static_cast<int>(std::min<std::size_t>(length, kMaxLiteral));
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

MatchClause MatchClause::parse(const nlohmann::json& json) {
  return parseAt(json, 0);
}

MatchClause MatchClause::parseAt(const nlohmann::json& json, int depth) {
  // parse starts at depth 0 and each or/and level adds one. A tree with more than 16 nested
  // combinator levels is therefore rejected before the recursion grows further.
  if (depth > kMaxDepth) {
    throw std::runtime_error("match clauses nested too deeply");
  }
  if (!json.is_object() || json.size() != 1) {
    throw std::runtime_error("a match clause is an object with one key");
  }
  const auto member = json.begin();
  const std::string& key = member.key();
  const nlohmann::json& value = member.value();
  static const std::pair<const char*, Kind> kLiteralKinds[] = {{"equals", Kind::Equals},
                                                               {"starts_with", Kind::StartsWith},
                                                               {"ends_with", Kind::EndsWith},
                                                               {"contains", Kind::Contains},
                                                               {"regex", Kind::Regex}};
  MatchClause clause;
  for (const auto& [name, kind] : kLiteralKinds) {
    if (key != name) {
      continue;
    }
    // An empty literal is refused, so every literal clause has at least one character to compare.
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
      throw std::runtime_error("\"" + key + "\" needs a non-empty text");
    }
    clause.kind_ = kind;
    clause.text_ = value.get<std::string>();
    if (kind == Kind::Regex) {
      try {
        // The shared pointer lets copies of the clause reuse one compiled expression. A syntax
        // error becomes the same runtime_error type that the rest of parse throws.
        clause.regex_ = std::make_shared<const std::regex>(clause.text_, std::regex::ECMAScript);
      } catch (const std::regex_error&) {
        throw std::runtime_error("\"regex\" is not a valid expression: " + clause.text_);
      }
    }
    return clause;
  }
  if (key != "or" && key != "and") {
    throw std::runtime_error("unknown match clause \"" + key + "\"");
  }
  if (!value.is_array() || value.empty()) {
    throw std::runtime_error("\"" + key + "\" needs a non-empty list of clauses");
  }
  clause.kind_ = key == "or" ? Kind::Or : Kind::And;
  for (const auto& part : value) {
    clause.parts_.push_back(parseAt(part, depth + 1));
  }
  return clause;
}

int MatchClause::score(std::string_view name) const {
  switch (kind_) {
  case Kind::Equals:
    return name == text_ ? literalScore(kRankEquals, text_.size()) : 0;
  case Kind::StartsWith:
    // substr clamps to the name's length, so a name shorter than the prefix compares unequal
    // instead of throwing. For example, "gpt-4o" against the prefix "gpt-4" scores 3005.
    return name.substr(0, text_.size()) == text_ ? literalScore(kRankAffix, text_.size()) : 0;
  case Kind::EndsWith:
    return endsWith(name, text_) ? literalScore(kRankAffix, text_.size()) : 0;
  case Kind::Contains:
    return name.find(text_) != std::string_view::npos ? literalScore(kRankContains, text_.size())
                                                       : 0;
  case Kind::Regex:
    // A regex always scores 1000, whatever its text, so any literal match outranks it.
    return std::regex_search(name.begin(), name.end(), *regex_) ? literalScore(kRankRegex, 0) : 0;
  case Kind::Or: {
    int best = 0;
    for (const MatchClause& part : parts_) {
      best = std::max(best, part.score(name));
    }
    return best;
  }
  case Kind::And: {
    int best = 0;
    for (const MatchClause& part : parts_) {
      const int s = part.score(name);
      // One failing branch makes the whole and fail. Otherwise it scores like its best branch:
      // starts_with "gpt" (3003) plus contains "mini" (2004) gives 3003.
      if (s == 0) {
        return 0;
      }
      best = std::max(best, s);
    }
    return best;
  }
  }
  // This is reached only if kind_ holds a value outside the listed kinds.
  return 0;
}

} // namespace manager::pricing
