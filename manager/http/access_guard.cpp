/*
 * Maps an Authorization header to a caller: the admin token is tried first, then a "Bearer "
 * scheme in any letter case with its agent token checked at the current time. Also tests request
 * paths against the fixed list of paths agent tokens may reach.
 */
#include "manager/http/access_guard.h"

#include "manager/security/admin_token.h"
#include "manager/util/timestamps.h"

#include <array>
#include <cctype>

namespace manager::http {

namespace {

// Lower case, because each header character is lower-cased before it is compared with this.
constexpr std::string_view kScheme = "bearer ";

constexpr std::array<std::string_view, 3> kAgentPaths = {
    "/api/v1/agents/register", "/api/v1/agents/heartbeat", "/api/v1/ingest"};

} // namespace

std::optional<security::Caller> AccessGuard::identify(std::string_view authorization) const {
  if (admin_.acceptsAuthorization(authorization)) {
    return security::Caller{security::Caller::Role::Admin, {}, {}, std::nullopt};
  }
  // Using <= rejects a header that is only the scheme, with no token after it, before the agent
  // lookup.
  if (authorization.size() <= kScheme.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(authorization[i])) != kScheme[i]) {
      return std::nullopt;
    }
  }
  return agents_.authenticate(authorization.substr(kScheme.size()), util::Timestamps::nowMs());
}

bool AccessGuard::isAgentPath(std::string_view path) {
  for (const std::string_view allowed : kAgentPaths) {
    // Exact match only: "/api/v1/ingest/" is refused.
    if (path == allowed) {
      return true;
    }
  }
  return false;
}

} // namespace manager::http
