/*
 * Helpers every API route answers with. send sets the status and a compact JSON body; guarded
 * wraps a handler so a BadRequest becomes 400 with its own text and any other std::exception a
 * logged 500; body parses the request through RequestJson and throws BadRequest on failure.
 */
#include "manager/http/json_answers.h"

#include "manager/http/bad_request.h"
#include "manager/http/request_json.h"
#include "manager/util/logger.h"

#include <httplib.h>

#include <optional>

namespace manager::http {

namespace {

using Json = nlohmann::ordered_json;

} // namespace

void JsonAnswers::send(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // Compact output; invalid UTF-8 in a string is replaced instead of making dump throw.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

void JsonAnswers::sendError(httplib::Response& res, int status, const std::string& message) {
  send(res, status, Json{{"error", message}});
}

JsonAnswers::Handler JsonAnswers::guarded(Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const BadRequest& error) {
      // Caught first so the client sees why its request was refused; other std::exception texts
      // are only logged, never sent.
      sendError(res, 400, error.what());
    } catch (const std::exception& error) {
      util::Logger::error(std::string("request ") + req.method + " " + req.path +
                          " failed: " + error.what());
      sendError(res, 500, "internal error");
    }
  };
}

Json JsonAnswers::body(const httplib::Request& req) {
  std::string why;
  std::optional<Json> body = RequestJson::parse(req.body, why);
  if (!body) {
    throw BadRequest("the body is " + why);
  }
  return std::move(*body);
}

} // namespace manager::http
