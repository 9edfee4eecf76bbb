#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace manager::sql {

// A PostgreSQL array as the text of one bound parameter ("{1,2}",
// '{"a","b\"c"}'), for statements that write a whole batch of rows at once
// through unnest() instead of one round trip per row. Every text element is
// quoted, so no element can end the array or start another one.
class ArrayLiteral final {
public:
  ArrayLiteral();

  void add(std::int64_t value);
  void add(double value);
  void add(std::string_view value);
  void addNull();

  // The literal, "{...}"; the builder is spent.
  [[nodiscard]] std::string finish() &&;

private:
  void separate();

  std::string text_;
  std::size_t count_ = 0;
};

} // namespace manager::sql
