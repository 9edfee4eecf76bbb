#pragma once

#include "manager/mcp/json_rpc.h"

#include <string>

namespace manager::store {
class Database;
}

namespace manager::mcp {

// Runs the tools of ToolCatalog over the store, through the same queries as
// the HTTP API. Read-only.
class McpTools final {
public:
  explicit McpTools(store::Database& db) : db_(db) {}

  // The result of tools/call: {"content": [text], "structuredContent": {...}}
  // or, for a call that is valid but cannot be answered (no such task),
  // {"content": [text], "isError": true}. Unknown tools and arguments that do
  // not fit the schema throw RpcError (-32602).
  [[nodiscard]] Json call(const std::string& name, const Json& arguments);

private:
  store::Database& db_;
};

} // namespace manager::mcp
