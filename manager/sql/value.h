/*
 * Keeps one read value in its text, integer and real forms at once, so the caller picks the form
 * later; a default-made Value is NULL.
 */
#pragma once

#include <cstdint>
#include <string>

namespace manager::sql {

// One value read out of a row and kept: what `Connection::execAndGet` answers.
class Value final {
public:
  Value() = default;
  Value(std::string text, std::int64_t integer, double real)
      : null_(false), text_(std::move(text)), integer_(integer), real_(real) {}

  [[nodiscard]] bool isNull() const { return null_; }
  // Narrows by static_cast, so a value beyond int's range does not come back intact.
  [[nodiscard]] int getInt() const { return static_cast<int>(integer_); }
  [[nodiscard]] std::int64_t getInt64() const { return integer_; }
  [[nodiscard]] double getDouble() const { return real_; }
  [[nodiscard]] const std::string& getString() const { return text_; }

private:
  bool null_ = true;
  std::string text_;
  std::int64_t integer_ = 0;
  double real_ = 0;
};

} // namespace manager::sql
