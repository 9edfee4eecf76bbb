#pragma once

namespace httplib {
class Server;
struct Request;
} // namespace httplib
namespace manager::collectors {
class CollectorService;
}
namespace manager::config {
struct Settings;
}
namespace manager::store {
class Database;
}

namespace manager::http {

class AccessGuard;
class McpRoutes;

// Installs the authentication check (for /api/v1 and /mcp), the routes of
// /api/v1 and /mcp, and the JSON error bodies on a server. The check lets the
// admin token through everywhere and an agent token only to the paths
// AccessGuard::isAgentPath names; a route that needs to know which agent
// called asks `access.identify(req.get_header_value("Authorization"))`.
class ApiRoutes final {
public:
  // Answered without the token; the liveness check of whoever supervises us.
  static constexpr const char* kHealthPath = "/api/v1/health";

  // `access` is kept by reference: it must outlive the server.
  static void install(httplib::Server& server, store::Database& db, const AccessGuard& access,
                      const config::Settings& settings,
                      const collectors::CollectorService* collectors, McpRoutes& mcp);

  // Runs before a request's body is read: the API reads every body as JSON,
  // whatever its Content-Type says (curl -d says form data, which the library
  // would parse as a form and refuse past 8 KB). /mcp keeps the type it was
  // sent with, and checks it.
  static void readBodyAsJson(httplib::Request& req);
};

} // namespace manager::http
