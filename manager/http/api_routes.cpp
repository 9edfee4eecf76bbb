/*
 * Installs the manager's HTTP API on an httplib server in three layers: a pre-routing check that
 * authenticates requests, an error handler that gives a JSON body to errors no handler wrote, and
 * the /api/v1 handlers that read from or write to the store. The check runs before routing, so the
 * handlers assume an admin caller, except on the hub's agent routes. Handlers are wrapped by
 * JsonAnswers::guarded. Dashboard answers are kept in an AnswerCache owned by their route and
 * keyed by the query and the database generation. readBodyAsJson is a separate hook that must run
 * before a body is read.
 */
#include "manager/http/api_routes.h"

#include "manager/collectors/collector_service.h"
#include "manager/config/settings.h"
#include "manager/dashboard/dashboard_service.h"
#include "manager/http/access_guard.h"
#include "manager/http/answer_cache.h"
#include "manager/http/bad_request.h"
#include "manager/http/collector_config_body.h"
#include "manager/http/export_routes.h"
#include "manager/http/hub_routes.h"
#include "manager/http/json_answers.h"
#include "manager/http/mcp_routes.h"
#include "manager/http/query_params.h"
#include "manager/mcp/client_config.h"
#include "manager/mcp/json_rpc.h"
#include "manager/store/agent_reader.h"
#include "manager/store/collector_config_reader.h"
#include "manager/store/database.h"
#include "manager/store/store_writer.h"
#include "manager/store/task_reader.h"
#include "manager/util/executable_path.h"
#include "manager/util/logger.h"
#include "manager/util/timestamps.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace manager::http {

namespace {

using Json = nlohmann::ordered_json;
constexpr auto sendJson = &JsonAnswers::send;
constexpr auto sendError = &JsonAnswers::sendError;
constexpr auto guarded = &JsonAnswers::guarded;
constexpr const char* kJsonType = JsonAnswers::kJsonType;
constexpr const char* kApiPrefix = "/api/v1";

// A dashboard answer is shared for a second at most: the application asks
// every 15 seconds, so no one sees it older than it would be anyway.
constexpr auto kDashboardAnswerAge = std::chrono::seconds(1);
constexpr std::size_t kDashboardAnswers = 64;

// What a GET asks: its parameters in the order the library keeps them (by name).
std::string questionOf(const httplib::Request& req) {
  // Each name and each value is followed by a NUL, so the boundaries stay distinct: "a=bc" gives
  // "a\0bc\0" while "ab=c" gives "ab\0c\0". Because the parameters come ordered by name,
  // "?to=1&from=2" and "?from=2&to=1" give the same question.
  std::string question;
  for (const auto& [name, value] : req.params) {
    question.append(name).append(1, '\0').append(value).append(1, '\0');
  }
  return question;
}

// Statuses without their own text, such as 500, get "request failed".
std::string errorText(int status) {
  switch (status) {
  case 400:
    return "bad request";
  case 404:
    return "not found";
  case 405:
    return "method not allowed";
  case 413:
    return "request body too large";
  case 414:
    return "request line too long: the path and query may be at most 8,192 bytes";
  default:
    return "request failed";
  }
}

bool isApiPath(const std::string& path) {
  // The rfind at position 0 is a prefix test. "/api/v1" and "/api/v1/tasks" match, but "/api/v10"
  // does not, because the slash is part of the prefix.
  return path == kApiPrefix || path.rfind(std::string(kApiPrefix) + "/", 0) == 0;
}

// One member per stored record, keyed by collector id and kept in the reader's order. An empty
// store gives {}.
Json collectorConfigsJson(store::Database& db) {
  Json body = Json::object();
  for (const auto& config : store::CollectorConfigReader(db).all()) {
    body[config.collectorId] = Json{{"filePattern", config.filePattern}, {"format", config.format}};
  }
  return body;
}

} // namespace

void ApiRoutes::readBodyAsJson(httplib::Request& req) {
  // Only a request that sent a Content-Type has it replaced; one without is left alone. /mcp fails
  // isApiPath, so it keeps the type it was sent with.
  if (isApiPath(req.path) && req.has_header("Content-Type")) {
    // Erasing by name removes every Content-Type header, so exactly one JSON type remains.
    req.headers.erase("Content-Type");
    req.headers.emplace("Content-Type", kJsonType);
  }
}

void ApiRoutes::install(httplib::Server& server, store::Database& db, const AccessGuard& access,
                        const config::Settings& settings,
                        const collectors::CollectorService* collectors, McpRoutes& mcp) {
  // Returning Unhandled lets routing go on, and Handled ends the request with the response written
  // here. /mcp first gets its foreign-request check and then falls through to the token check like
  // any API path. Health and every path outside /api/v1 pass with no token.
  server.set_pre_routing_handler(
      [&access, &settings](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/mcp") {
          if (McpRoutes::refusesForeignRequest(req, settings, res)) {
            return httplib::Server::HandlerResponse::Handled;
          }
        } else if (!isApiPath(req.path) || req.path == kHealthPath) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        // identify is given the raw Authorization header, empty when none was sent; an empty
        // optional means no valid token.
        std::optional<security::Caller> caller;
        try {
          caller = access.identify(req.get_header_value("Authorization"));
        } catch (const std::exception& error) {
          // An agent token is looked up in the store, which can fail.
          util::Logger::error(std::string("checking the token of ") + req.method + " " + req.path +
                              " failed: " + error.what());
          sendError(res, 500, "internal error");
          return httplib::Server::HandlerResponse::Handled;
        }
        // A missing or unrecognised token gets a 401 with a Bearer challenge.
        if (!caller) {
          res.set_header("WWW-Authenticate", "Bearer");
          sendError(res, 401, "unauthorized: send the admin token as a bearer token");
          return httplib::Server::HandlerResponse::Handled;
        }
        // An agent token reaches the hub's agent routes and nothing else:
        // a pushing machine never reads what the others pushed.
        if (caller->role == security::Caller::Role::Agent && !AccessGuard::isAgentPath(req.path)) {
          sendError(res, 403, "forbidden: an agent token may only register, heartbeat and push");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  // Fills the body of errors that no handler wrote (unknown routes, bad methods).
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        // A handler that wrote its own body, such as "task not found", keeps it; only empty error
        // bodies are filled here.
        if (!res.body.empty()) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        if (req.path == "/mcp") {
          // MCP clients read JSON-RPC errors, also for a body refused as too large.
          sendJson(res, res.status,
                   mcp::rpcError(nullptr, mcp::RpcCode::kInvalidRequest, errorText(res.status)));
          return httplib::Server::HandlerResponse::Handled;
        }
        sendError(res, res.status, errorText(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));

  server.Get(kHealthPath, guarded([collectors](const httplib::Request&, httplib::Response& res) {
               // Without collectors, both collector fields are false while status stays "ok".
               const std::optional<collectors::CollectorStatus> status =
                   collectors != nullptr ? std::optional(collectors->status()) : std::nullopt;
               // The server answers ("ok"); the collectors may be stuck in a poll.
               sendJson(res, 200,
                        Json{{"status", "ok"},
                             {"service", "quillmark-lite"},
                             {"collectors", status && status->running},
                             {"collectorsHealthy", status && status->healthy()}});
             }));

  // Kept by the route for as long as the server lives.
  auto sums = std::make_shared<dashboard::PeriodLoader::Cache>();
  // Shared by every dashboard request through the lambda's copy of the pointer.
  auto answers = std::make_shared<AnswerCache>(kDashboardAnswerAge, kDashboardAnswers);
  server.Get("/api/v1/dashboard",
             guarded([&db, sums, answers](const httplib::Request& req, httplib::Response& res) {
               const QueryParams params(req.params);
               // Parsed first: a bad parameter is a 400 whether or not it was asked before.
               const dashboard::DashboardQuery query = params.filters(util::Timestamps::nowMs());
               // A cached answer is used only for the same parameters and the same database
               // generation. The cache key does not include nowMs, so within the one-second age a
               // repeat gets the answer computed at the first request's time.
               const std::string question = questionOf(req);
               const std::uint64_t generation = db.generation();
               std::shared_ptr<const std::string> answer = answers->find(question, generation);
               if (!answer) {
                 dashboard::DashboardService service(
                     db, dashboard::PeriodLoader::Source::Aggregates, sums.get());
                 answer = std::make_shared<const std::string>(
                     service.compute(query).dump(-1, ' ', false, Json::error_handler_t::replace));
                 answers->put(question, generation, answer);
               }
               // The cached string is sent as is; the JSON is not built again on a hit.
               res.status = 200;
               res.set_content(*answer, kJsonType);
             }));

  server.Get("/api/v1/tasks", guarded([&db](const httplib::Request& req, httplib::Response& res) {
               const QueryParams params(req.params);
               const dashboard::DashboardQuery query = params.filters(util::Timestamps::nowMs());
               store::TaskFilter filter;
               filter.fromMs = query.fromMs;
               // With no from there is no time range at all; with one, the range ends at the
               // query's now.
               if (query.fromMs) {
                 filter.toMs = query.nowMs;
               }
               filter.sourceTool = query.sourceTool;
               filter.agentId = query.agentId;
               filter.model = query.model;
               const std::int64_t page = params.page();
               const std::int64_t size = params.size();
               sendJson(res, 200, store::TaskReader(db).list(filter, page, size));
             }));

  // The (.+) group takes the rest of the path, slashes included, so the whole remainder is one id.
  server.Get(R"(/api/v1/tasks/(.+))",
             guarded([&db](const httplib::Request& req, httplib::Response& res) {
               // The path arrives percent-decoded, so "a%2Fb%20c" is the id "a/b c".
               const std::string id = req.matches[1];
               // A task that is not found gets its own 404 body, which the error handler then
               // leaves alone.
               if (auto task = store::TaskReader(db).detail(id)) {
                 sendJson(res, 200, *task);
               } else {
                 sendError(res, 404, "task not found");
               }
             }));

  server.Get(
      "/api/v1/mcp/config", guarded([&settings](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200,
                 mcp::ClientConfig::body(
                     util::ExecutablePath::current(), settings,
                     config::Settings::installedDataDir(config::Settings::processEnvironment())));
      }));

  // Both install further routes on the same server, all behind the pre-routing check above.
  mcp.install(server);
  HubRoutes::install(server, db, access);

  // One handler body serves both export paths; only the kind differs.
  for (const auto& [path, kind] :
       {std::pair{ExportRoutes::kTasksPath, report::ExportKind::Tasks},
        std::pair{ExportRoutes::kEventsPath, report::ExportKind::Events}}) {
    server.Get(path,
               guarded([&db, kind = kind](const httplib::Request& req, httplib::Response& res) {
                 ExportRoutes::answer(db, kind, req, res);
               }));
  }

  server.Get("/api/v1/agents", guarded([&db](const httplib::Request&, httplib::Response& res) {
               sendJson(res, 200, store::AgentReader(db).list());
             }));

  server.Get("/api/v1/collectors",
             guarded([&settings, collectors](const httplib::Request&, httplib::Response& res) {
               // Turns an optional millisecond time into formatted text, or into null when it is
               // absent.
               const auto time = [](const std::optional<std::int64_t>& ms) {
                 return ms ? Json(util::Timestamps::format(*ms)) : Json(nullptr);
               };
               // Without a collector service the first nine keys keep the same shape, so readers
               // find them either way; malformedLines and skipped appear only when the service
               // runs.
               if (collectors == nullptr) {
                 // Without the collectors: the tools that have folders set.
                 Json configured = Json::array();
                 for (const auto& paths : settings.watchPaths) {
                   // A tool with no folders set is left out of the list.
                   if (!paths.folders.empty()) {
                     configured.push_back(paths.collectorId);
                   }
                 }
                 sendJson(res, 200,
                          Json{{"enabled", false},
                               {"running", false},
                               {"agentId", nullptr},
                               {"collectors", configured},
                               {"lastPollAt", nullptr},
                               {"lastFlushAt", nullptr},
                               {"lastError", nullptr},
                               {"healthy", false},
                               {"stalledSince", nullptr}});
                 return;
               }
               const collectors::CollectorStatus status = collectors->status();
               Json skipped = Json::object();
               for (const auto& [id, skips] : status.skipped) {
                 // Per collector id, the lines and files it skipped.
                 skipped[id] = Json{{"lines", skips.lines}, {"files", skips.files}};
               }
               sendJson(
                   res, 200,
                   Json{{"enabled", status.enabled},
                        {"running", status.running},
                        {"agentId", status.agentId ? Json(*status.agentId) : Json(nullptr)},
                        {"collectors", status.collectors},
                        {"lastPollAt", time(status.lastPollMs)},
                        {"lastFlushAt", time(status.lastFlushMs)},
                        {"lastError", status.lastError ? Json(*status.lastError) : Json(nullptr)},
                        {"healthy", status.healthy()},
                        {"stalledSince", time(status.stalledSinceMs)},
                        {"malformedLines", status.malformedLines},
                        {"skipped", std::move(skipped)}});
             }));

  server.Get("/api/v1/collectors/config",
             guarded([&db](const httplib::Request&, httplib::Response& res) {
               sendJson(res, 200, collectorConfigsJson(db));
             }));

  server.Put("/api/v1/collectors/config",
             guarded([&db](const httplib::Request& req, httplib::Response& res) {
               // parse throws BadRequest before anything is written, so a rejected body leaves the
               // stored configuration unchanged.
               const auto configs = CollectorConfigBody::parse(req.body);
               store::StoreWriter(db).putCollectorConfigs(configs);
               util::Logger::info("collector configuration saved (" +
                                  std::to_string(configs.size()) + " collectors)");
               // The reply is read back from the store after the write, not copied from the body.
               sendJson(res, 200, collectorConfigsJson(db));
             }));
}

} // namespace manager::http
