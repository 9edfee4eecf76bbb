/*
 * Decodes the MCP configuration, requiring an object; absent or null keys keep empty defaults, and
 * transport falls back to "stdio".
 */
#include "models/mcp_config.h"

namespace models {

McpConfig McpConfig::fromJson(const json::Json& object) {
  json::requireObject(object, "MCP configuration");
  McpConfig config;
  config.endpointHint = json::readText(object, "endpointHint");
  config.command = json::readText(object, "command");
  config.args = json::readTextList(object, "args");
  config.configJson = json::readText(object, "configJson");
  config.transport = json::readText(object, "transport", QStringLiteral("stdio"));
  return config;
}

} // namespace models
