#include "manager/sql/array_literal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace manager::sql {

ArrayLiteral::ArrayLiteral() : text_(1, '{') {}

void ArrayLiteral::separate() {
  if (count_++ > 0) {
    text_ += ',';
  }
}

void ArrayLiteral::add(std::int64_t value) {
  separate();
  text_ += std::to_string(value);
}

void ArrayLiteral::add(double value) {
  separate();
  if (!std::isfinite(value)) {
    // Quoted, as PostgreSQL spells them; a cost is never one, but a NaN must
    // not become a syntax error in the middle of a batch.
    text_ += std::isnan(value) ? "\"NaN\"" : value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return;
  }
  // The shortest text that reads back as the same double.
  std::array<char, 32> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc()) {
    throw std::logic_error("a double that does not fit 32 characters");
  }
  text_.append(digits.data(), end);
}

void ArrayLiteral::add(std::string_view value) {
  separate();
  text_.reserve(text_.size() + value.size() + 2);
  text_ += '"';
  for (const char c : value) {
    if (c == '"' || c == '\\') {
      text_ += '\\';
    }
    text_ += c;
  }
  text_ += '"';
}

void ArrayLiteral::addNull() {
  separate();
  text_ += "NULL";
}

std::string ArrayLiteral::finish() && {
  text_ += '}';
  return std::move(text_);
}

} // namespace manager::sql
