/*
 * Installs the hub's three agent routes: registration, heartbeat and push of a batch. Each handler
 * is wrapped by JsonAnswers::guarded, so a BadRequest thrown while checking the body becomes a
 * 400, and each starts with agentOf, which has already answered 401, 403 or 409 when it returns
 * nothing. Registration checks the body, asks the agent-token store to bind the token to the given
 * id, and writes the agent row only when that bind succeeds. Heartbeat and ingest need a token
 * already bound to an id and a stored row for it; touchAgent both checks for that row and
 * refreshes its heartbeat. Ingest turns a PushError into a 400 and reports what the push changed
 * through pushAnswer.
 */
#include "manager/http/hub_routes.h"

#include "manager/collectors/local_agent.h"
#include "manager/http/access_guard.h"
#include "manager/http/bad_request.h"
#include "manager/http/json_answers.h"
#include "manager/hub/push_batch.h"
#include "manager/hub/push_writer.h"
#include "manager/security/agent_tokens.h"
#include "manager/security/caller.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/store/records.h"
#include "manager/store/store_writer.h"
#include "manager/util/agent_id.h"
#include "manager/util/logger.h"
#include "manager/util/timestamps.h"

#include <httplib.h>

#include <optional>
#include <string>
#include <vector>

namespace manager::http {

namespace {

using Json = nlohmann::ordered_json;

// Byte limit for each optional text field: a 1025-byte hostname is refused with 400, a 1024-byte
// one kept.
constexpr std::size_t kMaxFieldLength = 1024;
// Sent with 409 when the token has no agent id yet, or the hub holds no row for that id.
constexpr const char* kRegisterFirst = "register first: POST /api/v1/agents/register";

// The agent a request speaks for, or an answer already sent: 401/403 for a
// token that may not (the pre-routing check lets only these through), 409
// when `registered` and the token's agent has not registered yet.
std::optional<security::Caller> agentOf(const AccessGuard& access, const httplib::Request& req,
                                        httplib::Response& res, bool registered) {
  // An absent or unrecognised Authorization header yields no caller, answered 401 with a Bearer
  // challenge.
  std::optional<security::Caller> caller = access.identify(req.get_header_value("Authorization"));
  if (!caller) {
    res.set_header("WWW-Authenticate", "Bearer");
    JsonAnswers::sendError(res, 401, "unauthorized: send an agent token as a bearer token");
    return std::nullopt;
  }
  // Any role other than Agent, such as the admin's, is refused with 403 rather than 401: the token
  // is valid, just not for these routes.
  if (caller->role != security::Caller::Role::Agent) {
    JsonAnswers::sendError(res, 403,
                           "forbidden: agents register and push with their own agent token");
    return std::nullopt;
  }
  // Register passes false here, since a fresh token only gets its agent id from the bind that
  // register performs.
  if (registered && !caller->agentId) {
    JsonAnswers::sendError(res, 409, kRegisterFirst);
    return std::nullopt;
  }
  return caller;
}

// Absent and JSON null both mean not given; any other non-string, or a string past
// kMaxFieldLength, is a 400.
std::optional<std::string> optionalField(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) {
    return std::nullopt;
  }
  if (!it->is_string() || it->get_ref<const std::string&>().size() > kMaxFieldLength) {
    throw BadRequest(std::string(key) + " must be a string of at most " +
                     std::to_string(kMaxFieldLength) + " bytes");
  }
  std::string value = it->get<std::string>();
  for (const char c : value) {
    // The cast keeps bytes of multi-byte UTF-8, negative as signed char, from counting as control
    // characters; only C0 controls and DEL are refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw BadRequest(std::string(key) + " holds control characters");
    }
  }
  return value;
}

// The agent as it describes itself; its name is the one its token was issued
// for, and the name it gives itself is shown beside it.
store::AgentRecord describedAgent(const Json& body, const security::Caller& caller,
                                  std::int64_t nowMs) {
  // Checked first so a non-object body, such as an array, gets this message instead of one about
  // id.
  if (!body.is_object()) {
    throw BadRequest("the body must be a JSON object");
  }
  const auto id = body.find("id");
  // The id is the one required field; the 400 quotes AgentId's rule so the agent can correct it.
  if (id == body.end() || !id->is_string() || !util::AgentId::isValid(id->get<std::string>())) {
    throw BadRequest("id must be " + util::AgentId::rule());
  }
  store::AgentRecord agent;
  agent.id = id->get<std::string>();
  // The stored name always comes from the token; the body's "name" is kept only as the display
  // name.
  agent.name = caller.agentName;
  agent.displayName = optionalField(body, "name");
  agent.developerEmail = optionalField(body, "developerEmail");
  agent.hostname = optionalField(body, "hostname");
  agent.osUsername = optionalField(body, "osUsername");
  agent.installedCollectors = optionalField(body, "installedCollectors");
  // Both timestamps are set to now; what an upsert of an existing agent keeps is up to
  // StoreWriter.
  agent.lastHeartbeatMs = nowMs;
  agent.createdMs = nowMs;
  return agent;
}

// Why a registration's agent id was not bound to its token.
void refuseBinding(httplib::Response& res, const security::AgentBinding& binding,
                   const std::string& agentId) {
  using Outcome = security::AgentBinding::Outcome;
  // Appended to both 409 messages so the refused id appears in a ready command for the admin.
  const std::string issueOne =
      "; the hub's admin can issue a token for it: quillmark-lite token create --agent NAME --id " +
      agentId;
  switch (binding.outcome) {
  case Outcome::BoundElsewhere:
    JsonAnswers::send(
        res, 409,
        Json{{"error", "this agent token is bound to the agent id " + binding.agentId +
                           " and cannot register as " + agentId + issueOne},
             {"agentId", binding.agentId}});
    return;
  case Outcome::Taken:
    JsonAnswers::sendError(res, 409,
                           "the agent id " + agentId +
                               " is taken: another agent token was bound to it or the hub "
                               "holds that agent already" +
                               issueOne);
    return;
  // NotLive, and Bound should it get here, fall through to the same 401 an unknown token gets.
  case Outcome::NotLive:
  case Outcome::Bound:
    break;
  }
  res.set_header("WWW-Authenticate", "Bearer");
  JsonAnswers::sendError(res, 401, "unauthorized: send an agent token as a bearer token");
}

// Whether the hub holds the agent's row (a heartbeat or a push from an agent
// the hub has forgotten must register again).
bool touchAgent(store::Database& db, const std::string& agentId, std::int64_t nowMs) {
  // exec's result is taken as the number of rows changed: zero means no row has this id, so the
  // caller answers 409.
  int changed = 0;
  db.write([&](sql::Connection& c) {
    sql::Statement st(c, "UPDATE agents SET last_heartbeat_ms = ? WHERE id = ?");
    st.bind(1, nowMs);
    st.bind(2, agentId);
    changed = st.exec();
  });
  return changed > 0;
}

// What a push changed, the entries refused with their reasons, and the
// agent's position the hub holds when the agent sent one.
Json pushAnswer(const std::string& agentId, const hub::PushCounts& counts) {
  // The counts the writer reports, echoed so the agent sees what was applied.
  Json answer{{"tasks", counts.tasks}, {"events", counts.events}, {"removed", counts.removed}};
  Json refused = Json::array();
  for (const hub::Refusal& refusal : counts.refused) {
    refused.push_back(refusal.toJson());
  }
  // Logs one line per push with only the count and the first reason, however many entries were
  // refused.
  if (!counts.refused.empty()) {
    util::Logger::info("agent " + agentId + ": " + std::to_string(counts.refused.size()) +
                       " pushed entries refused, the first: " + counts.refused.front().reason);
  }
  answer["refused"] = std::move(refused);
  // A discarded value marks that the agent sent no position; the key is then left out of the
  // answer.
  if (!counts.position.is_discarded()) {
    answer["position"] = counts.position;
  }
  return answer;
}

} // namespace

// The handlers capture db and access by reference, so both must outlive the server.
void HubRoutes::install(httplib::Server& server, store::Database& db, const AccessGuard& access) {
  server.Post(
      "/api/v1/agents/register",
      JsonAnswers::guarded([&db, &access](const httplib::Request& req, httplib::Response& res) {
        const auto caller = agentOf(access, req, res, false);
        if (!caller) {
          return;
        }
        const std::int64_t now = util::Timestamps::nowMs();
        // describedAgent throws BadRequest before any binding, so a malformed registration binds
        // nothing.
        const store::AgentRecord agent = describedAgent(JsonAnswers::body(req), *caller, now);
        // The hub's own collector agent is no token's, even before its
        // collectors first write it to the store.
        const security::AgentBinding binding = access.agentTokens().bindAgent(
            caller->tokenId, agent.id, {collectors::LocalAgent::describe({}, now).id});
        // Only Bound goes on: the bind comes before the upsert, so a refused id writes no agent
        // row.
        if (binding.outcome != security::AgentBinding::Outcome::Bound) {
          refuseBinding(res, binding, agent.id);
          return;
        }
        store::StoreWriter(db).upsertAgent(agent);
        util::Logger::info("agent " + agent.id + " (" + agent.name + ") registered");
        JsonAnswers::send(res, 200, Json{{"id", agent.id}, {"name", agent.name}});
      }));

  server.Post(
      "/api/v1/agents/heartbeat",
      JsonAnswers::guarded([&db, &access](const httplib::Request& req, httplib::Response& res) {
        const auto caller = agentOf(access, req, res, true);
        if (!caller) {
          return;
        }
        const std::int64_t now = util::Timestamps::nowMs();
        // An unbound token was already answered by agentOf; this catches a bound agent whose row
        // the hub no longer holds.
        if (!touchAgent(db, *caller->agentId, now)) {
          JsonAnswers::sendError(res, 409, kRegisterFirst);
          return;
        }
        JsonAnswers::send(
            res, 200,
            Json{{"id", *caller->agentId}, {"lastHeartbeatAt", util::Timestamps::format(now)}});
      }));

  server.Post(
      "/api/v1/ingest",
      JsonAnswers::guarded([&db, &access](const httplib::Request& req, httplib::Response& res) {
        const auto caller = agentOf(access, req, res, true);
        if (!caller) {
          return;
        }
        hub::PushCounts counts;
        try {
          // The batch is parsed before touchAgent, so a malformed batch gets 400 without
          // refreshing the heartbeat; an agent without a row gets 409 before anything is written.
          const hub::PushBatch batch = hub::PushBatch::fromJson(JsonAnswers::body(req));
          if (!touchAgent(db, *caller->agentId, util::Timestamps::nowMs())) {
            JsonAnswers::sendError(res, 409, kRegisterFirst);
            return;
          }
          counts = hub::PushWriter(db).write(*caller->agentId, batch);
        } catch (const hub::PushError& error) {
          // A PushError from parsing or from writing becomes a 400 through guarded, carrying the
          // writer's text.
          throw BadRequest(error.what());
        }
        JsonAnswers::send(res, 200, pushAnswer(*caller->agentId, counts));
      }));
}

} // namespace manager::http
