#pragma once

#include "manager/mcp/json_rpc.h"

#include <optional>
#include <string>

namespace manager::config {
struct Settings;
}

namespace manager::mcp {

// What GET /api/v1/mcp/config answers: how an MCP client starts this
// manager's MCP server over stdio (command, arguments, environment), and where its HTTP endpoint
// is.
class ClientConfig final {
public:
  // `executable` is the running manager's absolute path; `installedDataDir`
  // the data directory the manager finds without any setting (the options
  // naming the store are only added when the settings differ from it).
  [[nodiscard]] static Json body(const std::string& executable, const config::Settings& settings,
                                 const std::optional<std::string>& installedDataDir);
  // The arguments of the stdio command.
  [[nodiscard]] static Json arguments(const config::Settings& settings,
                                      const std::optional<std::string>& installedDataDir);
  // The environment the stdio command needs: the server store's URL, never
  // on the command line and never with a secret in it.
  [[nodiscard]] static Json environment(const config::Settings& settings);
  // http://<host>:<port>/mcp, a loopback address when the manager listens on
  // every interface.
  [[nodiscard]] static std::string endpoint(const config::Settings& settings);
};

} // namespace manager::mcp
