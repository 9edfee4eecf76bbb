/*
 * Serves MCP over HTTP at /mcp: POST carries one JSON-RPC message, DELETE ends a session, GET is
 * refused with 405. post checks the content type and any protocol-version header, parses the
 * message, then picks a session: initialize creates one that the registry keeps only once it is
 * initialized, other messages look theirs up by Mcp-Session-Id, and without that header a
 * throwaway session answers only malformed messages and ping. refusesForeignRequest answers 403
 * unless Host, and Origin when sent, name this machine.
 */
#include "manager/http/mcp_routes.h"

#include "manager/config/settings.h"
#include "manager/mcp/mcp_session.h"
#include "manager/mcp/mcp_tools.h"
#include "manager/mcp/session_registry.h"
#include "manager/util/ascii_case.h"

#include <httplib.h>

#include <algorithm>
#include <string_view>

namespace manager::http {

namespace {

using mcp::Json;
using mcp::RpcCode;

constexpr const char* kJsonType = "application/json";
constexpr const char* kSessionHeader = "Mcp-Session-Id";
constexpr const char* kVersionHeader = "MCP-Protocol-Version";

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

void sendRpcError(httplib::Response& res, int status, int code, const std::string& message) {
  sendJson(res, status, mcp::rpcError(nullptr, code, message));
}

// "host", "host:port", "[v6]" or "[v6]:port" → the host part, lower-cased;
// empty for anything else. User-info ("name:secret@host") is refused as a
// whole: "localhost:x@evil.example" must not pass for "localhost".
std::string hostPart(const std::string& authority) {
  std::size_t hostEnd = 0;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) {
      return {};
    }
    hostEnd = close + 1;
  } else {
    // With no colon, find gives npos; the min clamps it to the size, so the port part is empty and
    // accepted.
    hostEnd = std::min(authority.find(':'), authority.size());
  }
  const std::string_view port = std::string_view(authority).substr(hostEnd);
  const bool portIsNumber =
      port.empty() || (port.front() == ':' && std::all_of(port.begin() + 1, port.end(), [](char c) {
                         return c >= '0' && c <= '9';
                       }));
  // An '@' anywhere, even in a bracketed form, refuses the whole authority.
  if (!portIsNumber || authority.find('@') != std::string::npos) {
    return {};
  }
  return util::lowerAscii(authority.substr(0, hostEnd));
}

bool isLocalName(const std::string& host, const config::Settings& settings) {
  if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") {
    return true;
  }
  // The address the manager was told to listen on is this machine too
  // (a wildcard is not a name a browser would send).
  const std::string configured = util::lowerAscii(settings.host);
  // A wildcard or empty setting adds no names: only the three fixed ones count.
  if (configured == "0.0.0.0" || configured == "::" || configured.empty()) {
    return false;
  }
  // The bracketed form covers an IPv6 setting, such as "fe80::1" sent as "[fe80::1]".
  return host == configured || host == "[" + configured + "]";
}

// "application/json", with or without parameters such as a charset.
bool isJsonContent(const httplib::Request& req) {
  std::string type = util::lowerAscii(req.get_header_value("Content-Type"));
  // Keeps the part before any parameters; "application/json ; charset=utf-8" matches once trailing
  // spaces go, but leading spaces are not trimmed.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') {
    type.pop_back();
  }
  return type == kJsonType;
}

bool isInitialize(const Json& message) {
  // value throws on a non-object, so is_object must be tested first; an absent method gives null,
  // which is not "initialize".
  return message.is_object() && message.value("method", Json()) == "initialize";
}

} // namespace

McpRoutes::McpRoutes(store::Database& db)
    : tools_(std::make_unique<mcp::McpTools>(db)),
      sessions_(std::make_unique<mcp::SessionRegistry>(*tools_)) {}

McpRoutes::~McpRoutes() = default;

bool McpRoutes::refusesForeignRequest(const httplib::Request& req, const config::Settings& settings,
                                      httplib::Response& res) {
  const std::string host = hostPart(req.get_header_value("Host"));
  // Origin is checked only when Host already passed; a request without Origin is judged on Host
  // alone.
  bool foreign = !isLocalName(host, settings);
  if (!foreign && req.has_header("Origin")) {
    // "null", a file:// page or another site's page: all foreign.
    const std::string origin = util::lowerAscii(req.get_header_value("Origin"));
    const auto scheme = origin.find("://");
    const bool web = origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
    foreign = !web || !isLocalName(hostPart(origin.substr(scheme + 3)), settings);
  }
  if (foreign) {
    sendRpcError(res, 403, RpcCode::kInvalidRequest,
                 "forbidden: requests must come from this machine (Host and Origin)");
  }
  return foreign;
}

void McpRoutes::install(httplib::Server& server) {
  server.Post("/mcp", [this](const httplib::Request& req, httplib::Response& res) {
    // Only post is wrapped: its failures become a JSON-RPC internal error that shows no detail.
    try {
      post(req, res);
    } catch (const std::exception&) {
      sendRpcError(res, 500, RpcCode::kInternalError, "internal error");
    }
  });
  server.Delete("/mcp",
                [this](const httplib::Request& req, httplib::Response& res) { remove(req, res); });
  server.Get("/mcp", [](const httplib::Request&, httplib::Response& res) {
    // The server never sends anything unasked, so it offers no stream.
    res.set_header("Allow", "POST, DELETE");
    sendRpcError(res, 405, RpcCode::kInvalidRequest, "method not allowed: POST messages to /mcp");
  });
}

void McpRoutes::post(const httplib::Request& req, httplib::Response& res) {
  // Only application/json: a web page cannot send that without the browser
  // asking first (and the server answers no such question).
  if (!isJsonContent(req)) {
    sendRpcError(res, 415, RpcCode::kInvalidRequest,
                 "unsupported media type: send application/json");
    return;
  }
  // The version header is optional; only a value present and unsupported is refused.
  if (req.has_header(kVersionHeader) &&
      !mcp::McpSession::supportsVersion(req.get_header_value(kVersionHeader))) {
    sendRpcError(res, 400, RpcCode::kInvalidRequest,
                 "unsupported MCP-Protocol-Version '" + req.get_header_value(kVersionHeader) + "'");
    return;
  }
  Json parseError;
  const std::optional<Json> parsed = mcp::McpSession::parse(req.body, parseError);
  if (!parsed) {
    // parse has filled parseError with a complete JSON-RPC error reply, sent as is.
    sendJson(res, 400, parseError);
    return;
  }
  const Json& message = *parsed;
  std::shared_ptr<mcp::McpSession> session;
  bool opening = false;
  if (isInitialize(message)) {
    if (req.has_header(kSessionHeader)) {
      sendRpcError(res, 400, RpcCode::kInvalidRequest,
                   "initialize opens a new session: send it without Mcp-Session-Id");
      return;
    }
    // Not yet registered: it is added below only if handle leaves it initialized, so a failed
    // initialize leaves no session behind.
    session = sessions_->create();
    opening = true;
  } else if (req.has_header(kSessionHeader)) {
    session = sessions_->find(req.get_header_value(kSessionHeader));
    if (!session) {
      sendRpcError(res, 404, RpcCode::kInvalidRequest,
                   "unknown or expired session: send initialize again");
      return;
    }
  } else {
    // Malformed messages and ping are answered as they are in a session;
    // anything else needs one.
    session = sessions_->create();
    if (message.is_object() && message.contains("method") && message["method"] != "ping") {
      sendRpcError(res, 400, RpcCode::kInvalidRequest,
                   "no session: send initialize first, then Mcp-Session-Id with every request");
      return;
    }
  }
  const std::optional<Json> reply = session->handle(message);
  if (opening && session->initialized()) {
    res.set_header(kSessionHeader, sessions_->add(session));
  }
  // No reply, as for a notification, is answered 202 with no body.
  if (!reply) {
    res.status = 202;
    return;
  }
  sendJson(res, 200, *reply);
}

void McpRoutes::remove(const httplib::Request& req, httplib::Response& res) {
  if (!req.has_header(kSessionHeader)) {
    sendRpcError(res, 400, RpcCode::kInvalidRequest, "no Mcp-Session-Id to end");
    return;
  }
  // remove returns false for an id the registry does not hold, answered 404; success is 204 with
  // no body.
  if (!sessions_->remove(req.get_header_value(kSessionHeader))) {
    sendRpcError(res, 404, RpcCode::kInvalidRequest, "unknown or expired session");
    return;
  }
  res.status = 204;
}

} // namespace manager::http
