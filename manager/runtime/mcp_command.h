#pragma once

namespace manager::config {
struct Settings;
}

namespace manager::runtime {

// Serves MCP on stdin/stdout from the store, opened read-only; starts no
// collector and no HTTP server. Logs go to stderr only, since stdout carries
// the protocol. Returns the exit code: 0 when the client closed the
// connection, 2 when the store cannot be opened, 1 when reading fails.
class McpCommand final {
public:
  [[nodiscard]] static int run(const config::Settings& settings);
};

} // namespace manager::runtime
