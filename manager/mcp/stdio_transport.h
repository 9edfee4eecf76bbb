#pragma once

#include <cstddef>

namespace manager::mcp {

class McpSession;

// MCP over a pair of file descriptors: one JSON-RPC message per line in, one
// answer per line out. Lines longer than kMaxLineBytes are answered with an
// error and skipped without being held in memory.
class StdioTransport final {
public:
  static constexpr std::size_t kMaxLineBytes = 4u << 20;

  // Serves until the input ends or the client closes the output (both
  // normal ends: 0); 1 when reading fails.
  [[nodiscard]] static int run(int inputFd, int outputFd, McpSession& session);
};

} // namespace manager::mcp
