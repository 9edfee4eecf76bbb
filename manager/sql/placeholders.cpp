#include "manager/sql/placeholders.h"

#include <algorithm>
#include <cctype>

namespace manager::sql {

namespace {

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The end of the quoted run that starts at `at` (the quote itself), where a
// doubled quote stands for one.
std::size_t skipQuoted(std::string_view sql, std::size_t at) {
  // A run with no closing quote extends to the end of the text.
  const char quote = sql[at];
  std::size_t i = at + 1;
  while (i < sql.size()) {
    if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

} // namespace

Placeholders Placeholders::rewrite(std::string_view sql) {
  Placeholders out;
  out.sql.reserve(sql.size() + 16);
  int highest = 0; // the largest number given so far
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = skipQuoted(sql, i);
      out.sql.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      // The newline itself is left for the plain-copy branch; with no newline, find's npos is
      // clamped to the end.
      const std::size_t end = std::min(sql.find('\n', i), sql.size());
      out.sql.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t close = sql.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? sql.size() : close + 2;
      out.sql.append(sql.substr(i, end - i));
      i = end;
    } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      out.sql.append("::");
      i += 2;
    } else if (c == '?') {
      std::size_t end = i + 1;
      while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end])) != 0) {
        ++end;
      }
      // For example, "?, ?5, ?" becomes "$1, $5, $6".
      const int number =
          end > i + 1 ? std::stoi(std::string(sql.substr(i + 1, end - i - 1))) : highest + 1;
      highest = std::max(highest, number);
      out.sql += '$';
      out.sql += std::to_string(number);
      i = end;
    } else if ((c == ':' || c == '@' || c == '$') && i + 1 < sql.size() && isNameChar(sql[i + 1]) &&
               !(c == '$' && std::isdigit(static_cast<unsigned char>(sql[i + 1])) != 0)) {
      // Reached only for ':', '@' or '$' followed by a name character. A '$' before a digit was
      // excluded, so an existing "$1" is copied through unchanged. The prefix is part of the name,
      // so ":a" and "@a" get different numbers.
      std::size_t end = i + 1;
      while (end < sql.size() && isNameChar(sql[end])) {
        ++end;
      }
      const std::string name(sql.substr(i, end - i));
      const auto known = std::find_if(out.names.begin(), out.names.end(),
                                      [&](const auto& entry) { return entry.first == name; });
      int number = 0;
      if (known != out.names.end()) {
        number = known->second;
      } else {
        // A new name takes the next number above any given so far; in "?3, :a" the name becomes
        // $4.
        number = ++highest;
        out.names.emplace_back(name, number);
      }
      out.sql += '$';
      out.sql += std::to_string(number);
      i = end;
    } else {
      out.sql += c;
      ++i;
    }
  }
  out.count = highest;
  return out;
}

} // namespace manager::sql
