/*
 * Keeps the agent tokens in the store's agent_tokens table. Each row holds the SHA-256 digest of a
 * token's text beside its public id, agent name, optional bound agent id and millisecond times.
 * create issues a token, authenticate hashes a presented one and finds its live row, bindAgent
 * fixes a live token to the agent id it registers as, and list and revoke work on the same rows.
 * Each check-then-change runs in one db_.write transaction, and a constraint error there counts as
 * a lost race and gets the check's own answer. Revoking only sets revoked_ms, so a revoked row
 * keeps its agent id claimed.
 */
#include "manager/security/agent_tokens.h"

#include "manager/security/secret_bytes.h"
#include "manager/sql/connection.h"
#include "manager/sql/error.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/database.h"
#include "manager/util/agent_id.h"

#include <algorithm>

namespace manager::security {

namespace {

// A token reads "qlt_" plus 64 hex digits (68 characters in all); an id reads "tok_" plus 12 hex
// digits (16 characters).
constexpr std::string_view kTokenPrefix = "qlt_";
constexpr std::size_t kTokenBytes = 32;
constexpr std::string_view kIdPrefix = "tok_";
constexpr std::size_t kIdBytes = 6;

// Empty text passes, so the length check in hasShape must come first; upper-case digits are
// refused, which matches what randomHex writes.
bool isLowerHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The length is checked first, so substr never reads past the end. A "tok_" followed by 12
// lower-case digits is an id; with 11 digits or one upper-case digit it is not.
bool hasShape(std::string_view text, std::string_view prefix, std::size_t bytes) {
  return text.size() == prefix.size() + bytes * 2 && text.substr(0, prefix.size()) == prefix &&
         isLowerHex(text.substr(prefix.size()));
}

// A name of spaces alone counts as empty, and tabs or newlines fail the control-character test.
// The limit is in bytes, so multibyte UTF-8 names reach it sooner, and bytes from 0x80 up pass.
void checkName(const std::string& name) {
  if (name.empty() || name.find_first_not_of(' ') == std::string::npos) {
    throw AgentNameError("an agent name cannot be empty");
  }
  if (name.size() > AgentTokens::kMaxNameLength) {
    throw AgentNameError("an agent name may have at most " +
                         std::to_string(AgentTokens::kMaxNameLength) + " bytes");
  }
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      throw AgentNameError("an agent name cannot hold control characters");
    }
  }
  // revoke() picks the id column for any key of this shape, so a name shaped like this could never
  // be revoked by name.
  if (AgentTokens::isTokenId(name)) {
    throw AgentNameError("an agent name cannot look like a token id");
  }
}

void checkAgentId(const std::string& agentId) {
  if (!util::AgentId::isValid(agentId)) {
    throw AgentIdError("an agent id is " + util::AgentId::rule());
  }
}

// SQL NULL becomes nullopt rather than "", so an unbound agent_id stays apart from an empty one.
std::optional<std::string> optionalText(const sql::Statement& row, int column) {
  if (row.isColumnNull(column)) {
    return std::nullopt;
  }
  return row.getColumn(column).getString();
}

std::optional<std::int64_t> optionalNumber(const sql::Statement& row, int column) {
  if (row.isColumnNull(column)) {
    return std::nullopt;
  }
  return row.getColumn(column).getInt64();
}

// The live token that holds `agentId`, if any.
std::optional<std::string> liveHolder(sql::Connection& db, const std::string& agentId) {
  // Only live rows count, so an id whose token was revoked does not block create. If several rows
  // matched, only the first is returned.
  sql::Statement holder(db, "SELECT id FROM agent_tokens "
                            "WHERE agent_id = ? AND revoked_ms IS NULL");
  holder.bind(1, agentId);
  if (holder.executeStep()) {
    return holder.getColumn(0).getString();
  }
  return std::nullopt;
}

// Whether `agentId` is or was another's: a token (live or revoked) was bound
// to it, or the store holds an agent of that id.
bool isClaimed(sql::Connection& db, const std::string& agentId) {
  // UNION ALL is enough because only whether any row comes back matters. Revoked tokens count too,
  // so an id stays claimed after its token is revoked.
  sql::Statement claimed(db, "SELECT 1 FROM agent_tokens WHERE agent_id = ? "
                             "UNION ALL SELECT 1 FROM agents WHERE id = ?");
  claimed.bind(1, agentId);
  claimed.bind(2, agentId);
  return claimed.executeStep();
}

// The token's binding as the store has it: NotLive, or Bound/BoundElsewhere
// against `agentId`; nothing for a live token not bound yet.
std::optional<AgentBinding> currentBinding(sql::Connection& db, const std::string& tokenId,
                                           const std::string& agentId) {
  // A missing row and a revoked one both give NotLive, and a live row with a NULL agent_id gives
  // nullopt. For example, a token bound to "a1" and asked for "a2" gives BoundElsewhere with "a1".
  sql::Statement token(db, "SELECT agent_id, revoked_ms FROM agent_tokens WHERE id = ?");
  token.bind(1, tokenId);
  if (!token.executeStep() || !token.isColumnNull(1)) {
    return AgentBinding{AgentBinding::Outcome::NotLive, {}};
  }
  if (token.isColumnNull(0)) {
    return std::nullopt;
  }
  std::string bound = token.getColumn(0).getString();
  const auto outcome =
      bound == agentId ? AgentBinding::Outcome::Bound : AgentBinding::Outcome::BoundElsewhere;
  return AgentBinding{outcome, std::move(bound)};
}

} // namespace

bool AgentTokens::isTokenId(std::string_view text) {
  return hasShape(text, kIdPrefix, kIdBytes);
}

IssuedToken AgentTokens::create(const std::string& agentName, std::int64_t nowMs,
                                const std::optional<std::string>& agentId) const {
  // The name and id are checked before any randomness or store access, so a refused input writes
  // nothing.
  checkName(agentName);
  if (agentId) {
    checkAgentId(*agentId);
  }
  // Only the digest reaches the store; the text goes back to the caller this once.
  IssuedToken issued{std::string(kIdPrefix) + SecretBytes::randomHex(kIdBytes),
                     std::string(kTokenPrefix) + SecretBytes::randomHex(kTokenBytes)};
  const std::string digest = SecretBytes::sha256Hex(issued.token);
  std::optional<std::string> holder;
  db_.write([&](sql::Connection& db) {
    try {
      sql::Transaction transaction(db);
      // The assignment sits inside the condition: holder takes the live token's id, and the write
      // ends uncommitted. Without agentId no check is needed.
      if (agentId && (holder = liveHolder(db, *agentId))) {
        return;
      }
      sql::Statement insert(db, "INSERT INTO agent_tokens "
                                "(id, agent_name, token_hash, agent_id, created_ms) "
                                "VALUES (?, ?, ?, ?, ?)");
      insert.bind(1, issued.id);
      insert.bind(2, agentName);
      insert.bind(3, digest);
      insert.bind(4, agentId);
      insert.bind(5, nowMs);
      insert.exec();
      transaction.commit();
    } catch (const sql::Error& error) {
      // A token bound to that id in another process between the check and
      // the insert: the unique index refused it, as the check would have.
      if (error.kind() != sql::Error::Kind::Constraint || !agentId) {
        throw;
      }
      // The id of the winning token is not known here, so the message only says another token
      // holds it.
      holder = "another token";
    }
  });
  if (holder) {
    throw AgentIdError("the agent id " + *agentId + " is held by the live token " + *holder +
                       "; revoke that token first");
  }
  return issued;
}

std::vector<AgentTokenRow> AgentTokens::list() const {
  std::vector<AgentTokenRow> rows;
  db_.read([&](sql::Connection& db) {
    // Ordering by id as well breaks ties between tokens made in the same millisecond, so the order
    // stays the same from call to call.
    sql::Statement select(db, "SELECT id, agent_name, agent_id, created_ms, last_used_ms, "
                              "revoked_ms FROM agent_tokens ORDER BY created_ms, id");
    while (select.executeStep()) {
      // Columns 0, 1 and 3 are read as never NULL; the agent id and both times may be.
      rows.push_back({select.getColumn(0).getString(), select.getColumn(1).getString(),
                      optionalText(select, 2), select.getColumn(3).getInt64(),
                      optionalNumber(select, 4), optionalNumber(select, 5)});
    }
  });
  return rows;
}

int AgentTokens::revoke(std::string_view idOrAgentName, std::int64_t nowMs) const {
  const std::string key(idOrAgentName);
  // The column is chosen by shape alone. An id-shaped key matches at most its own row; any other
  // key may match several tokens by name. Rows already revoked are skipped, so they keep their
  // first revocation time and the count covers only new ones; 0 means nothing live matched.
  const char* column = isTokenId(key) ? "id" : "agent_name";
  int revoked = 0;
  db_.write([&](sql::Connection& db) {
    sql::Statement update(db, std::string("UPDATE agent_tokens SET revoked_ms = ? WHERE ") +
                                  column + " = ? AND revoked_ms IS NULL");
    update.bind(1, nowMs);
    update.bind(2, key);
    revoked = update.exec();
  });
  return revoked;
}

std::optional<Caller> AgentTokens::authenticate(std::string_view token, std::int64_t nowMs) const {
  // Anything not shaped like one of our tokens costs no digest and no query.
  if (!hasShape(token, kTokenPrefix, kTokenBytes)) {
    return std::nullopt;
  }
  // The store has no token text, so the presented token is hashed the same way create hashed it.
  const std::string digest = SecretBytes::sha256Hex(token);
  std::optional<Caller> caller;
  std::optional<std::int64_t> lastUsedMs;
  db_.read([&](sql::Connection& db) {
    sql::Statement select(db, "SELECT id, agent_name, agent_id, last_used_ms FROM agent_tokens "
                              "WHERE token_hash = ? AND revoked_ms IS NULL");
    select.bind(1, digest);
    if (select.executeStep()) {
      caller = Caller{Caller::Role::Agent, select.getColumn(0).getString(),
                      select.getColumn(1).getString(), optionalText(select, 2)};
      lastUsedMs = optionalNumber(select, 3);
    }
  });
  // Writing the last use is throttled. A token used at 0, 30,000 and 60,000 ms is written at 0 and
  // at 60,000 only. The read and this write are separate calls.
  if (caller && (!lastUsedMs || nowMs - *lastUsedMs >= kLastUsedIntervalMs)) {
    db_.write([&](sql::Connection& db) {
      sql::Statement update(db, "UPDATE agent_tokens SET last_used_ms = ? WHERE id = ?");
      update.bind(1, nowMs);
      update.bind(2, caller->tokenId);
      update.exec();
    });
  }
  return caller;
}

AgentBinding AgentTokens::bindAgent(const std::string& tokenId, const std::string& agentId,
                                    const std::vector<std::string>& reservedIds) const {
  using Outcome = AgentBinding::Outcome;
  // This defaults to NotLive, the same value value_or falls back to below.
  AgentBinding binding;
  db_.write([&](sql::Connection& db) {
    try {
      sql::Transaction transaction(db);
      // An existing binding or a dead token answers at once, so the same id again succeeds and a
      // bound token never moves.
      if (const auto current = currentBinding(db, tokenId, agentId)) {
        binding = *current;
        return;
      }
      // An empty id is refused as Taken, and reservedIds are checked in memory after the store.
      if (agentId.empty() || isClaimed(db, agentId) ||
          std::find(reservedIds.begin(), reservedIds.end(), agentId) != reservedIds.end()) {
        binding = AgentBinding{Outcome::Taken, {}};
        return;
      }
      // The WHERE repeats "unbound and live", so the update changes nothing if another request
      // bound or revoked the token after the read; the row is then read again.
      sql::Statement update(db, "UPDATE agent_tokens SET agent_id = ? "
                                "WHERE id = ? AND agent_id IS NULL AND revoked_ms IS NULL");
      update.bind(1, agentId);
      update.bind(2, tokenId);
      if (update.exec() == 1) {
        binding = AgentBinding{Outcome::Bound, agentId};
      } else {
        // Bound or revoked by another request since it was read.
        binding = currentBinding(db, tokenId, agentId).value_or(AgentBinding{});
      }
      // This also commits when the update changed no row, which writes nothing.
      transaction.commit();
    } catch (const sql::Error& error) {
      // Another token bound that agent id between the check and the update:
      // the unique index refused it, as the check would have.
      if (error.kind() != sql::Error::Kind::Constraint) {
        throw;
      }
      binding = AgentBinding{Outcome::Taken, {}};
    }
  });
  return binding;
}

} // namespace manager::security
