/*
 * Builds the API server: it owns the access guard, the MCP routes and the HTTP server, installs
 * the routes and the JSON-body preparer, marks health as urgent, and turns on TLS when the
 * settings ask for it. bind, run, stop and isRunning pass straight to the HTTP server.
 */
#include "manager/http/api_server.h"

#include "manager/config/settings.h"
#include "manager/http/access_guard.h"
#include "manager/http/api_routes.h"
#include "manager/http/http_server.h"
#include "manager/http/mcp_routes.h"
#include "manager/http/tls_context.h"
#include "manager/util/logger.h"

namespace manager::http {

ApiServer::ApiServer(store::Database& db, const security::AdminToken& token,
                     const config::Settings& settings,
                     const collectors::CollectorService* collectors, const ServerLimits& limits)
    : access_(std::make_unique<AccessGuard>(db, token)), mcp_(std::make_unique<McpRoutes>(db)),
      server_(std::make_unique<HttpServer>(limits)) {
  // access_ and mcp_ are built before server_ and handed to the routes by reference. Members are
  // destroyed in reverse order, so server_ and its routes go first.
  ApiRoutes::install(server_->routes(), db, *access_, settings, collectors, *mcp_);
  server_->setPreparer(&ApiRoutes::readBodyAsJson);
  // A supervisor that waits too long for it takes the manager for dead.
  server_->setUrgentPath(ApiRoutes::kHealthPath);
  if (settings.servesTls()) {
    server_->enableTls(std::make_shared<TlsContext>(settings.tlsCertFile, settings.tlsKeyFile));
    // An exposed key is only logged; startup goes on with TLS enabled.
    if (const auto warning = TlsContext::exposedKeyWarning(settings.tlsKeyFile)) {
      util::Logger::error(*warning);
    }
  }
}

ApiServer::~ApiServer() = default;

int ApiServer::bind(const std::string& host, int port) {
  return server_->bind(host, port);
}

void ApiServer::run() {
  server_->run();
}

void ApiServer::stop() {
  server_->stop();
}

bool ApiServer::isRunning() const {
  return server_->isRunning();
}

} // namespace manager::http
