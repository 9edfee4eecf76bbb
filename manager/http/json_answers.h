#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace manager::http {

// How the API answers: JSON bodies, errors as {"error": text}, and handlers
// whose failures become 400 (BadRequest) or a logged 500 that shows nothing
// of what failed (the text could hold secrets).
class JsonAnswers final {
public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  static constexpr const char* kJsonType = "application/json; charset=utf-8";

  static void send(httplib::Response& res, int status, const nlohmann::ordered_json& body);
  static void sendError(httplib::Response& res, int status, const std::string& message);
  [[nodiscard]] static Handler guarded(Handler handler);
  // The body as a JSON value (read by RequestJson); throws BadRequest when it
  // is not JSON or passes one of RequestJson's limits.
  [[nodiscard]] static nlohmann::ordered_json body(const httplib::Request& req);
};

} // namespace manager::http
