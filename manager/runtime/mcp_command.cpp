#include "manager/runtime/mcp_command.h"

#include "manager/config/settings.h"
#include "manager/mcp/mcp_session.h"
#include "manager/mcp/mcp_tools.h"
#include "manager/mcp/stdio_transport.h"
#include "manager/store/database.h"
#include "manager/util/logger.h"

#include <csignal>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace manager::runtime {

int McpCommand::run(const config::Settings& settings) {
  // A client that goes away while an answer is being written must end the
  // loop through write's error, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<store::Database> db;
  try {
    db = store::Database::openReadOnly(settings.storeLocation());
  } catch (const std::exception& error) {
    std::cerr << "quillmark-lite: cannot open the database "
              << store::Database::displayed(settings.storeLocation()) << ": " << error.what()
              << '\n';
    return 2;
  }
  util::Logger::info("MCP server on stdio, reading " +
                     store::Database::displayed(settings.storeLocation()));
  mcp::McpTools tools(*db);
  mcp::McpSession session(tools);
  const int code = mcp::StdioTransport::run(STDIN_FILENO, STDOUT_FILENO, session);
  util::Logger::info("MCP client disconnected");
  return code;
}

} // namespace manager::runtime
