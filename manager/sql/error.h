#pragma once

#include <stdexcept>
#include <string>

namespace manager::sql {

// A statement or connection failed. `kind` says what a caller may do about it:
// a transaction that lost a race with another writer may be run again.
class Error final : public std::runtime_error {
public:
  enum class Kind { Other, Constraint, Conflict };

  explicit Error(const std::string& message, Kind kind = Kind::Other)
      : std::runtime_error(message), kind_(kind) {}

  [[nodiscard]] Kind kind() const { return kind_; }

private:
  Kind kind_;
};

} // namespace manager::sql
