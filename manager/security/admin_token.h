#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace manager::security {

class TokenError final : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The admin token that guards /api/v1. It lives in <data dir>/admin-token as
// 64 lower-case hex digits (32 random bytes from the operating system), mode
// 0600. The text is never logged or printed.
class AdminToken final {
public:
  // Reuses a valid token file or creates one atomically (written under a
  // temporary name, then linked into place, so a reader never sees a partial
  // token and two managers starting together agree on one token).
  [[nodiscard]] static AdminToken loadOrCreate(const std::string& dataDir);

  [[nodiscard]] static std::string filePath(const std::string& dataDir);

  // True when the header value is "Bearer <token>" (the scheme in any case);
  // the token comparison takes the same time wherever the first difference lies.
  [[nodiscard]] bool acceptsAuthorization(std::string_view headerValue) const;

  // For tests and the local tools that need to call the API.
  [[nodiscard]] const std::string& secret() const { return token_; }

private:
  explicit AdminToken(std::string token) : token_(std::move(token)) {}
  std::string token_;
};

} // namespace manager::security
