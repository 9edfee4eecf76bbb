#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace manager::mcp {

using Json = nlohmann::ordered_json;

// The JSON-RPC 2.0 error codes the server answers with.
struct RpcCode {
  static constexpr int kParseError = -32700;
  static constexpr int kInvalidRequest = -32600;
  static constexpr int kMethodNotFound = -32601;
  static constexpr int kInvalidParams = -32602;
  static constexpr int kInternalError = -32603;
};

// A request the server answers with a JSON-RPC error instead of a result.
class RpcError final : public std::runtime_error {
public:
  RpcError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  [[nodiscard]] int code() const { return code_; }

private:
  int code_;
};

[[nodiscard]] inline Json rpcResult(const Json& id, Json result) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

[[nodiscard]] inline Json rpcError(const Json& id, int code, const std::string& message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

} // namespace manager::mcp
