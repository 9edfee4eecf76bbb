#pragma once

#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib
namespace manager::config {
struct Settings;
}
namespace manager::store {
class Database;
}
namespace manager::mcp {
class McpTools;
class SessionRegistry;
} // namespace manager::mcp

namespace manager::http {

// MCP over Streamable HTTP at /mcp: a POST carries one message (or a batch)
// and gets the answer as JSON, 202 when nothing needs one; initialize opens a
// session whose id (Mcp-Session-Id) every later request carries; DELETE ends
// it. There is no server-to-client stream, so GET is 405.
class McpRoutes final {
public:
  explicit McpRoutes(store::Database& db);
  ~McpRoutes();
  McpRoutes(const McpRoutes&) = delete;
  McpRoutes& operator=(const McpRoutes&) = delete;

  void install(httplib::Server& server);

  // Against DNS rebinding: a request whose Host or Origin names anything but
  // this machine's loopback names (or the configured listening host) is
  // answered 403 here, before the token is looked at. True when refused.
  [[nodiscard]] static bool refusesForeignRequest(const httplib::Request& req,
                                                  const config::Settings& settings,
                                                  httplib::Response& res);

private:
  void post(const httplib::Request& req, httplib::Response& res);
  void remove(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<mcp::McpTools> tools_;
  std::unique_ptr<mcp::SessionRegistry> sessions_;
};

} // namespace manager::http
