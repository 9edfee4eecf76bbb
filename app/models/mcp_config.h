#pragma once

#include "models/json_read.h"

#include <QString>
#include <QStringList>

namespace models {

// How an MCP client reaches the manager's MCP server.
struct McpConfig {
  QString endpointHint;
  QString command;    // the program an MCP client runs
  QStringList args;   // each element by its plain text form
  QString configJson; // a ready-made configuration snippet for MCP clients
  QString transport = QStringLiteral("stdio");

  static McpConfig fromJson(const json::Json& object);
};

} // namespace models
