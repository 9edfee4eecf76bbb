#pragma once

#include "manager/mcp/json_rpc.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace manager::mcp {

class McpTools;

// One client's conversation with the server: the lifecycle (initialize
// first, then anything) and the dispatch of requests to ping, tools/list and
// tools/call. Transports feed it messages and send back what it returns.
// Safe to use from several threads at once (HTTP clients may send requests of
// one session in parallel).
class McpSession final {
public:
  // Newest first; initialize answers with the client's version when it is
  // one of these, else with the newest.
  static constexpr std::array<std::string_view, 3> kProtocolVersions{"2025-11-25", "2025-06-18",
                                                                     "2025-03-26"};
  [[nodiscard]] static bool supportsVersion(std::string_view version);

  explicit McpSession(McpTools& tools) : tools_(tools) {}

  // Parses one line or HTTP body; on failure `error` is the -32700 answer.
  [[nodiscard]] static std::optional<Json> parse(std::string_view text, Json& error);

  // One line or HTTP body of JSON text: a message or a batch. Nothing when
  // there is nothing to answer (notifications and responses only).
  [[nodiscard]] std::optional<Json> handleText(std::string_view text);
  // One parsed message (or batch).
  [[nodiscard]] std::optional<Json> handle(const Json& message);

  [[nodiscard]] bool initialized() const;
  // The version agreed in initialize; empty before.
  [[nodiscard]] std::string protocolVersion() const;

private:
  [[nodiscard]] std::optional<Json> handleOne(const Json& message);
  [[nodiscard]] Json dispatch(const std::string& method, const Json& params);
  [[nodiscard]] Json initialize(const Json& params);

  McpTools& tools_;
  mutable std::mutex mutex_;
  std::string version_;
};

} // namespace manager::mcp
