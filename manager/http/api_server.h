#pragma once

#include "manager/http/server_limits.h"
#include "manager/http/tls_setup_error.h"

#include <memory>
#include <string>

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

class AccessGuard;
class HttpServer;
class McpRoutes;

// The HTTP API under /api/v1 and the MCP endpoint /mcp.
// Every route but health needs a bearer token: the admin token, or on the
// hub's agent routes an agent token.
class ApiServer final {
public:
  // `collectors` (none when the manager runs without them) feeds the
  // collector status and the health answer. With a certificate and key in
  // the settings it serves HTTPS; throws TlsSetupError (one line naming the
  // file) when they cannot be used.
  ApiServer(store::Database& db, const security::AdminToken& token,
            const config::Settings& settings,
            const collectors::CollectorService* collectors = nullptr,
            const ServerLimits& limits = {});
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  // Binds the address; port 0 picks a free port. Returns the bound port, or -1.
  int bind(const std::string& host, int port);
  // Serves until stop(); returns once the requests in flight have finished.
  void run();
  // Stops accepting; safe from any thread.
  void stop();
  [[nodiscard]] bool isRunning() const;
  // Who sent a request; lives as long as the server.
  [[nodiscard]] const AccessGuard& access() const { return *access_; }

private:
  std::unique_ptr<AccessGuard> access_;
  std::unique_ptr<McpRoutes> mcp_;
  std::unique_ptr<HttpServer> server_;
};

} // namespace manager::http
