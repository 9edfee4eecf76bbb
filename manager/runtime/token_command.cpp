/*
 * Handles the token actions create, list and revoke on the store opened through CommandStore.
 * create writes only the new secret to out and its notice to err, so out can be captured alone.
 * list prints an aligned table or JSON. Any other action goes to revoke, which takes either a
 * token id or an agent name. Name and id errors, and any other exception, give 2; a revoke that
 * finds nothing gives 1.
 */
#include "manager/runtime/token_command.h"

#include "manager/command_line.h"
#include "manager/config/settings.h"
#include "manager/runtime/command_store.h"
#include "manager/security/agent_tokens.h"
#include "manager/store/database.h"
#include "manager/util/timestamps.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

namespace manager::runtime {

namespace {

using Json = nlohmann::ordered_json;

// To the second: the table is read by people.
std::string timeText(const std::optional<std::int64_t>& ms) {
  // An absent time prints "-".
  return ms ? util::Timestamps::format(*ms).substr(0, 19) + "Z" : std::string("-");
}

// JSON keeps the full formatted time, and null when absent.
Json timeJson(const std::optional<std::int64_t>& ms) {
  return ms ? Json(util::Timestamps::format(*ms)) : Json(nullptr);
}

void printTable(const std::vector<security::AgentTokenRow>& rows, std::ostream& out) {
  using Line = std::array<std::string, 6>;
  // The header row takes part in the width pass, so each column is at least as wide as its
  // heading.
  std::vector<Line> lines{{"ID", "AGENT", "BOUND AGENT ID", "CREATED", "LAST USED", "REVOKED"}};
  for (const auto& row : rows) {
    lines.push_back({row.id, row.agentName, row.agentId.value_or("-"), timeText(row.createdMs),
                     timeText(row.lastUsedMs), timeText(row.revokedMs)});
  }
  std::array<std::size_t, 6> widths{};
  for (const Line& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      widths[i] = std::max(widths[i], line[i].size());
    }
  }
  for (const Line& line : lines) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      text += line[i];
      if (i + 1 < line.size()) {
        // Pads to the column width plus two spaces. The last column is not padded, so lines carry
        // no trailing spaces: with widths[0] = 16, "ID" gets 14 + 2 spaces.
        text.append(widths[i] - line[i].size() + 2, ' ');
      }
    }
    out << text << '\n';
  }
}

void printJson(const std::vector<security::AgentTokenRow>& rows, std::ostream& out) {
  Json tokens = Json::array();
  for (const auto& row : rows) {
    tokens.push_back(Json{{"id", row.id},
                          {"agent", row.agentName},
                          {"agentId", row.agentId ? Json(*row.agentId) : Json(nullptr)},
                          {"createdAt", timeJson(row.createdMs)},
                          {"lastUsedAt", timeJson(row.lastUsedMs)},
                          {"revokedAt", timeJson(row.revokedMs)}});
  }
  out << tokens.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

int revoke(const security::AgentTokens& tokens, const CommandLine& line, std::ostream& out,
           std::ostream& err) {
  // An explicit id must be well formed (tok_ and 12 hex digits), or the command fails with 2
  // before touching the store.
  if (line.tokenId && !security::AgentTokens::isTokenId(*line.tokenId)) {
    err << "quillmark-lite: '" << *line.tokenId
        << "' is not a token id (tok_ and 12 hex digits; see token list)\n";
    return 2;
  }
  // Without an id, tokenAgent is dereferenced, so the command line must supply one of the two.
  const std::string& key = line.tokenId ? *line.tokenId : *line.tokenAgent;
  // A name shaped like a token id is never looked up, so the agent path cannot revoke a token by
  // its id.
  if (!line.tokenId && security::AgentTokens::isTokenId(key)) {
    // No agent has such a name: creating one is refused.
    err << "quillmark-lite: no live token to revoke for agent '" << key << "'\n";
    return 1;
  }
  // Returns how many tokens were revoked; zero covers both an unknown key and tokens already
  // revoked.
  const int revoked = tokens.revoke(key, util::Timestamps::nowMs());
  if (revoked == 0) {
    err << "quillmark-lite: no live token to revoke for " << (line.tokenId ? "id '" : "agent '")
        << key << "'\n";
    return 1;
  }
  out << "revoked " << revoked << (revoked == 1 ? " token\n" : " tokens\n");
  return 0;
}

} // namespace

int TokenCommand::run(const config::Settings& settings, const CommandLine& line, std::ostream& out,
                      std::ostream& err) {
  if (!CommandStore::prepareFolders(settings)) {
    return 2;
  }
  const std::unique_ptr<store::Database> db = CommandStore::open(settings);
  if (!db) {
    return 2;
  }
  const security::AgentTokens tokens(*db);
  try {
    if (line.tokenAction == "create") {
      const security::IssuedToken issued =
          tokens.create(*line.tokenAgent, util::Timestamps::nowMs(), line.tokenAgentId);
      // Flushed before the notice on err, so the token comes first when both streams share a
      // destination.
      out << issued.token << '\n' << std::flush;
      err << "quillmark-lite: token " << issued.id << " for agent '" << *line.tokenAgent << "'"
          << (line.tokenAgentId ? " (agent id " + *line.tokenAgentId + ")" : std::string())
          << " is shown this once; give it to that agent now\n";
      return 0;
    }
    if (line.tokenAction == "list") {
      const auto rows = tokens.list();
      line.json ? printJson(rows, out) : printTable(rows, out);
      return 0;
    }
    return revoke(tokens, line, out, err);
  } catch (const security::AgentNameError& error) {
    err << "quillmark-lite: " << error.what() << '\n';
    return 2;
  } catch (const security::AgentIdError& error) {
    err << "quillmark-lite: " << error.what() << '\n';
    return 2;
  } catch (const std::exception& error) {
    err << "quillmark-lite: token " << line.tokenAction << " failed: " << error.what() << '\n';
    return 2;
  }
}

} // namespace manager::runtime
