#pragma once

#include "manager/security/caller.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace manager::store {
class Database;
}

namespace manager::security {

// A name refused for a new token.
class AgentNameError final : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

// An agent id refused for a new token: not an agent id, or held by a live
// token already.
class AgentIdError final : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

// What became of a registration's agent id (AgentTokens::bindAgent).
struct AgentBinding {
  enum class Outcome {
    Bound,          // the token holds the id now (or held it already)
    BoundElsewhere, // the token holds another id, for good
    Taken,          // the id is or was another agent's
    NotLive,        // the token is unknown or revoked
  };
  Outcome outcome = Outcome::NotLive;
  // The id the token holds (Bound, BoundElsewhere).
  std::string agentId;
};

// A token as create() hands it out: the text (shown this once, never kept)
// and the public id it is listed and revoked by.
struct IssuedToken {
  std::string id;
  std::string token;
};

// A token as list() shows it; the store keeps no more than its digest.
struct AgentTokenRow {
  std::string id;
  std::string agentName;
  std::optional<std::string> agentId;
  std::int64_t createdMs = 0;
  std::optional<std::int64_t> lastUsedMs;
  std::optional<std::int64_t> revokedMs;
};

// The tokens a hub issues to the agents that push to it. The store keeps the
// SHA-256 digest of each token, never its text, so a copy of the store lets
// no one push as an agent. Every check asks the store, so a revocation holds
// from the next request on, in this process and in any other on the store.
class AgentTokens final {
public:
  static constexpr std::size_t kMaxNameLength = 100;
  // How often a token's last use is written, at most (reads stay reads).
  static constexpr std::int64_t kLastUsedIntervalMs = 60'000;

  explicit AgentTokens(store::Database& db) : db_(db) {}

  // A new token for `agentName`. Throws AgentNameError for an empty name,
  // one longer than kMaxNameLength bytes, one with control characters, or one
  // shaped like a token id (revoke() takes either). With `agentId` the token
  // is bound to that id from the start: the one way to hand an agent id that
  // is or was another's (a machine given a new token, an agent seeded or
  // migrated into the store) to a token. Throws AgentIdError for a malformed
  // id or one a live token holds (revoke that token first).
  [[nodiscard]] IssuedToken create(const std::string& agentName, std::int64_t nowMs,
                                   const std::optional<std::string>& agentId = std::nullopt) const;

  // Every token, live or revoked, oldest first.
  [[nodiscard]] std::vector<AgentTokenRow> list() const;

  // Revokes the token with that id, or, for anything else, every live token
  // of that agent name. Answers how many were revoked.
  int revoke(std::string_view idOrAgentName, std::int64_t nowMs) const;

  // The agent a live token speaks for; nothing for an unknown, revoked or
  // malformed token. Notes the time of use (once a minute at most).
  [[nodiscard]] std::optional<Caller> authenticate(std::string_view token,
                                                   std::int64_t nowMs) const;

  // Binds a live token to the agent id its agent registers as. A token is
  // bound for life: its first registration binds it, the same id again is
  // fine, another id is refused (BoundElsewhere). An unbound token may not
  // take an id that is or was another's: one a token was ever bound to
  // (revoked ones included), one of the store's agents (seeded, migrated, the
  // hub's own collector agent) or one of `reservedIds` (Taken).
  [[nodiscard]] AgentBinding bindAgent(const std::string& tokenId, const std::string& agentId,
                                       const std::vector<std::string>& reservedIds = {}) const;

  // Whether `text` has the shape of a token id.
  [[nodiscard]] static bool isTokenId(std::string_view text);

private:
  store::Database& db_;
};

} // namespace manager::security
