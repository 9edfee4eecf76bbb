#include "manager/security/agent_tokens.h"

#include "manager/security/secret_bytes.h"
#include "manager/sql/connection.h"
#include "manager/sql/error.h"
#include "manager/sql/statement.h"
#include "manager/sql/transaction.h"
#include "manager/store/database.h"

namespace manager::security {

namespace {

constexpr std::string_view kTokenPrefix = "qlt_";
constexpr std::size_t kTokenBytes = 32;
constexpr std::string_view kIdPrefix = "tok_";
constexpr std::size_t kIdBytes = 6;

bool isLowerHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool hasShape(std::string_view text, std::string_view prefix, std::size_t bytes) {
  return text.size() == prefix.size() + bytes * 2 && text.substr(0, prefix.size()) == prefix &&
         isLowerHex(text.substr(prefix.size()));
}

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
  if (AgentTokens::isTokenId(name)) {
    throw AgentNameError("an agent name cannot look like a token id");
  }
}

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

} // namespace

bool AgentTokens::isTokenId(std::string_view text) {
  return hasShape(text, kIdPrefix, kIdBytes);
}

IssuedToken AgentTokens::create(const std::string& agentName, std::int64_t nowMs) const {
  checkName(agentName);
  IssuedToken issued{std::string(kIdPrefix) + SecretBytes::randomHex(kIdBytes),
                     std::string(kTokenPrefix) + SecretBytes::randomHex(kTokenBytes)};
  const std::string digest = SecretBytes::sha256Hex(issued.token);
  db_.write([&](sql::Connection& db) {
    sql::Statement insert(db, "INSERT INTO agent_tokens (id, agent_name, token_hash, created_ms) "
                              "VALUES (?, ?, ?, ?)");
    insert.bind(1, issued.id);
    insert.bind(2, agentName);
    insert.bind(3, digest);
    insert.bind(4, nowMs);
    insert.exec();
  });
  return issued;
}

std::vector<AgentTokenRow> AgentTokens::list() const {
  std::vector<AgentTokenRow> rows;
  db_.read([&](sql::Connection& db) {
    sql::Statement select(db, "SELECT id, agent_name, agent_id, created_ms, last_used_ms, "
                              "revoked_ms FROM agent_tokens ORDER BY created_ms, id");
    while (select.executeStep()) {
      rows.push_back({select.getColumn(0).getString(), select.getColumn(1).getString(),
                      optionalText(select, 2), select.getColumn(3).getInt64(),
                      optionalNumber(select, 4), optionalNumber(select, 5)});
    }
  });
  return rows;
}

int AgentTokens::revoke(std::string_view idOrAgentName, std::int64_t nowMs) const {
  const std::string key(idOrAgentName);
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

bool AgentTokens::bindAgent(const std::string& tokenId, const std::string& agentId) const {
  if (agentId.empty()) {
    return false;
  }
  bool bound = false;
  db_.write([&](sql::Connection& db) {
    try {
      sql::Transaction transaction(db);
      sql::Statement holder(db, "SELECT id FROM agent_tokens "
                                "WHERE agent_id = ? AND revoked_ms IS NULL AND id <> ?");
      holder.bind(1, agentId);
      holder.bind(2, tokenId);
      if (holder.executeStep()) {
        return;
      }
      sql::Statement update(db, "UPDATE agent_tokens SET agent_id = ? "
                                "WHERE id = ? AND revoked_ms IS NULL");
      update.bind(1, agentId);
      update.bind(2, tokenId);
      bound = update.exec() == 1;
      transaction.commit();
    } catch (const sql::Error& error) {
      // Another process bound that agent id between the check and the update:
      // the unique index refused it, as the check would have.
      if (error.kind() != sql::Error::Kind::Constraint) {
        throw;
      }
      bound = false;
    }
  });
  return bound;
}

} // namespace manager::security
