#pragma once

#include <optional>
#include <string>

namespace manager::security {

// Who sent a request, as its bearer token says.
struct Caller {
  // Admin: the data directory's admin token, which reaches everything.
  // Agent: a token a hub issued to one agent; it only registers, heartbeats
  // and pushes for that agent.
  enum class Role { Admin, Agent };

  Role role = Role::Admin;
  // The agent token's public id ("tok_..."); empty for the admin.
  std::string tokenId;
  // The name the token was issued for; empty for the admin.
  std::string agentName;
  // The agent id the token is bound to once its agent registered.
  std::optional<std::string> agentId;
};

} // namespace manager::security
