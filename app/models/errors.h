#pragma once

#include <stdexcept>
#include <string>

namespace models {

// A body or stored value whose JSON has another shape or type than required.
// The text names the key and the type that was expected.
class DecodeError final : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An argument the operation cannot work with; reads "Invalid argument(s): …".
class ArgumentError final : public std::runtime_error {
public:
  explicit ArgumentError(const std::string& message)
      : std::runtime_error("Invalid argument(s): " + message) {}
};

// An operation asked at the wrong moment or of the wrong thing; reads "Bad state: …".
class StateError final : public std::runtime_error {
public:
  explicit StateError(const std::string& message) : std::runtime_error("Bad state: " + message) {}
};

} // namespace models
