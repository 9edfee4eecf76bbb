#pragma once

namespace httplib {
class Server;
}
namespace manager::collectors {
class CollectorService;
}
namespace manager::config {
struct Settings;
}
namespace manager::security {
class AdminToken;
}
namespace manager::store {
class Database;
}

namespace manager::http {

class McpRoutes;

// Installs the authentication check (for /api/v1 and /mcp), the routes of
// /api/v1 and /mcp, and the JSON error bodies on a server.
class ApiRoutes final {
public:
  static void install(httplib::Server& server, store::Database& db,
                      const security::AdminToken& token, const config::Settings& settings,
                      const collectors::CollectorService* collectors, McpRoutes& mcp);
};

} // namespace manager::http
