#pragma once

#include <stdexcept>

namespace manager::http {

// A request the manager will not answer as asked; the text goes back in the
// 400 body.
class BadRequest final : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace manager::http
