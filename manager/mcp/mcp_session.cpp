/*
 * Turns incoming JSON-RPC text or parsed messages into the answers one client session should
 * receive. handleText parses with the HTTP body rules and passes the result to handle, which
 * splits a batch into single messages for handleOne. handleOne checks the envelope, drops
 * notifications and stray responses, and sends requests to dispatch, which routes initialize,
 * ping, tools/list and tools/call. An RpcError thrown below dispatch becomes an error answer with
 * its code; any other exception becomes a logged internal error. The agreed protocol version,
 * guarded by mutex_, is the only shared state: it stays empty until initialize succeeds, and until
 * then every method except initialize and ping is refused.
 */
#include "manager/mcp/mcp_session.h"

#include "manager/http/request_json.h"
#include "manager/mcp/mcp_tools.h"
#include "manager/mcp/tool_catalog.h"
#include "manager/util/logger.h"
#include "manager/version.h"

#include <algorithm>

namespace manager::mcp {

namespace {

constexpr const char* kInstructions =
    "Read-only history of the AI coding agents on this machine, collected by Quillmark Lite. "
    "Before starting work, ask retry_hotspots where agents keep failing (files edited again "
    "after a failure, test commands that fail, rejected tool calls), cost_report what sessions "
    "cost, and list_tasks/get_task what earlier sessions in this repository did.";

// Only strings and integers count as ids, so an id of 1.5, true, an object or null is replaced by
// null in any answer.
bool validId(const Json& id) {
  return id.is_string() || id.is_number_integer();
}

} // namespace

bool McpSession::supportsVersion(std::string_view version) {
  return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), version) !=
         kProtocolVersions.end();
}

bool McpSession::initialized() const {
  const std::lock_guard lock(mutex_);
  return !version_.empty();
}

std::string McpSession::protocolVersion() const {
  const std::lock_guard lock(mutex_);
  return version_;
}

std::optional<Json> McpSession::parse(std::string_view text, Json& error) {
  // Depth, size and duplicate keys are handled as for every outside body.
  std::string why;
  std::optional<Json> message = http::RequestJson::parse(text, why);
  if (!message) {
    error = rpcError(nullptr, RpcCode::kParseError, "parse error: " + why);
  }
  return message;
}

std::optional<Json> McpSession::handleText(std::string_view text) {
  Json error;
  const std::optional<Json> message = parse(text, error);
  if (!message) {
    return error;
  }
  return handle(*message);
}

std::optional<Json> McpSession::handle(const Json& message) {
  if (!message.is_array()) {
    return handleOne(message);
  }
  // A batch (clients of the 2025-03-26 revision may send one).
  if (message.empty()) {
    return rpcError(nullptr, RpcCode::kInvalidRequest, "invalid request: empty batch");
  }
  Json answers = Json::array();
  for (const Json& item : message) {
    if (auto answer = handleOne(item)) {
      answers.push_back(std::move(*answer));
    }
  }
  // Answers keep the order of the items, and items that need no answer add nothing to the list. A
  // batch made only of notifications or responses therefore gets no answer at all: two
  // notifications give nullopt, not an empty array.
  if (answers.empty()) {
    return std::nullopt;
  }
  return answers;
}

std::optional<Json> McpSession::handleOne(const Json& message) {
  if (!message.is_object()) {
    return rpcError(nullptr, RpcCode::kInvalidRequest, "invalid request: not an object");
  }
  const auto id = message.find("id");
  const bool hasId = id != message.end();
  // This is the id to echo back. A malformed id such as 1.5 is replaced by null so that error
  // answers stay well formed, while hasId still records that an id was present.
  const Json replyId = hasId && validId(*id) ? *id : Json(nullptr);
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    return rpcError(replyId, RpcCode::kInvalidRequest, "invalid request: jsonrpc must be \"2.0\"");
  }
  const auto method = message.find("method");
  if (method == message.end()) {
    // A response to a request of ours; the server sends none, so it is dropped.
    if (hasId && (message.contains("result") || message.contains("error"))) {
      return std::nullopt;
    }
    return rpcError(replyId, RpcCode::kInvalidRequest, "invalid request: no method");
  }
  if (!method->is_string()) {
    return rpcError(replyId, RpcCode::kInvalidRequest, "invalid request: method must be a string");
  }
  // An id that is present but has the wrong type is refused with a null id, so a request with id
  // 1.5 gets an error rather than a result.
  if (hasId && !validId(*id)) {
    return rpcError(nullptr, RpcCode::kInvalidRequest,
                    "invalid request: id must be a string or an integer");
  }
  const auto params = message.find("params");
  const Json noParams = Json::object();
  // Params that are not an object, such as an array, are answered only for requests; for a
  // notification the error is dropped like every other notification answer.
  if (params != message.end() && !params->is_object()) {
    return hasId ? std::optional<Json>(rpcError(replyId, RpcCode::kInvalidParams,
                                                "invalid params: params must be an object"))
                 : std::nullopt;
  }
  const Json& args = params != message.end() ? *params : noParams;
  const std::string name = method->get<std::string>();
  if (!hasId) {
    // Notifications: initialized, cancelled, progress... none needs an answer,
    // and every call finishes quickly, so a cancellation has nothing to stop.
    return std::nullopt;
  }
  // dispatch holds no session lock while a tool runs, so concurrent tools/call requests of one
  // session can run in parallel; only the version checks take mutex_.
  try {
    return rpcResult(replyId, dispatch(name, args));
  } catch (const RpcError& error) {
    return rpcError(replyId, error.code(), error.what());
  } catch (const std::exception& error) {
    util::Logger::error("MCP " + name + " failed: " + error.what());
    return rpcError(replyId, RpcCode::kInternalError, "internal error");
  }
}

Json McpSession::dispatch(const std::string& method, const Json& params) {
  if (method == "initialize") {
    return initialize(params);
  }
  if (method == "ping") {
    return Json::object();
  }
  // ping and initialize are served before initialization; everything else needs an earlier
  // initialize that succeeded, tools/list included.
  if (!initialized()) {
    throw RpcError(RpcCode::kInvalidRequest,
                   "the session is not initialized: send initialize first");
  }
  if (method == "tools/list") {
    return Json{{"tools", ToolCatalog::tools()}};
  }
  if (method == "tools/call") {
    const auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
      throw RpcError(RpcCode::kInvalidParams, "invalid params: name must be a string");
    }
    const auto arguments = params.find("arguments");
    return tools_.call(name->get<std::string>(),
                       arguments != params.end() ? *arguments : Json::object());
  }
  throw RpcError(RpcCode::kMethodNotFound, "method not found: " + method);
}

Json McpSession::initialize(const Json& params) {
  const auto requested = params.find("protocolVersion");
  if (requested == params.end() || !requested->is_string()) {
    throw RpcError(RpcCode::kInvalidParams, "invalid params: protocolVersion must be a string");
  }
  const std::string wanted = requested->get<std::string>();
  // This is the version negotiation. A client asking for a listed version gets that version back;
  // a client asking for any other version gets kProtocolVersions[0], the newest.
  const std::string agreed = supportsVersion(wanted) ? wanted : std::string(kProtocolVersions[0]);
  {
    const std::lock_guard lock(mutex_);
    // The check and the assignment happen under one lock, so when two initialize requests race,
    // exactly one succeeds and the other gets the already-initialized error.
    if (!version_.empty()) {
      throw RpcError(RpcCode::kInvalidRequest, "the session is already initialized");
    }
    version_ = agreed;
  }
  return Json{{"protocolVersion", agreed},
              {"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"serverInfo",
               {{"name", "quillmark-lite"}, {"title", "Quillmark Lite"}, {"version", kVersion}}},
              {"instructions", kInstructions}};
}

} // namespace manager::mcp
