#pragma once

#include "manager/security/agent_tokens.h"
#include "manager/security/caller.h"

#include <optional>
#include <string_view>

namespace manager::security {
class AdminToken;
}
namespace manager::store {
class Database;
}

namespace manager::http {

// Tells who a request's bearer token belongs to: the admin token, checked
// first, or an agent token issued by this hub. It also holds the one list of
// the paths an agent token may reach.
class AccessGuard final {
public:
  AccessGuard(store::Database& db, const security::AdminToken& admin)
      : admin_(admin), agents_(db) {}

  // The caller for an Authorization header value "Bearer <token>" (the scheme
  // in any case); nothing for any other value or an unknown or revoked token.
  [[nodiscard]] std::optional<security::Caller> identify(std::string_view authorization) const;

  // Whether an agent token may reach `path`: registering, heartbeats and pushes.
  [[nodiscard]] static bool isAgentPath(std::string_view path);

  // The agent tokens, for the routes that bind one to its agent.
  [[nodiscard]] const security::AgentTokens& agentTokens() const { return agents_; }

private:
  const security::AdminToken& admin_;
  security::AgentTokens agents_;
};

} // namespace manager::http
