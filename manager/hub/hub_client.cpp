/*
 * Wraps one httplib client that posts JSON to the hub. The constructor sets the bearer token,
 * timeouts and certificate checks. post() turns transport failures into HubUnreachable and returns
 * the status with a leniently parsed body. stop() cuts a request in flight short from another
 * thread.
 */
#include "manager/hub/hub_client.h"

#include <httplib.h>

namespace manager::hub {

HubClient::HubClient(const std::string& url, const std::string& token, const std::string& caFile,
                     std::chrono::seconds timeout)
    : client_(std::make_unique<httplib::Client>(url)) {
  client_->set_bearer_token_auth(token);
  client_->set_connection_timeout(std::chrono::seconds(10));
  client_->set_read_timeout(timeout);
  client_->set_write_timeout(timeout);
  client_->set_keep_alive(true);
  client_->enable_server_certificate_verification(true);
  // An empty caFile leaves verification to the library's default authorities.
  if (!caFile.empty()) {
    client_->set_ca_cert_path(caFile.c_str());
  }
}

HubClient::~HubClient() = default;

void HubClient::stop() {
  client_->stop();
}

HubClient::Answer HubClient::post(const std::string& path, const nlohmann::ordered_json& body) {
  // Invalid UTF-8 in stored text is replaced, so dump() does not throw on it.
  const std::string text =
      body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const httplib::Result result = client_->Post(path, text, "application/json");
  if (!result) {
    std::string why = httplib::to_string(result.error());
    if (result.error() == httplib::Error::SSLServerVerification) {
      why += " (the hub's certificate is not signed by a trusted authority; see QUILLMARK_HUB_CA)";
    }
    throw HubUnreachable(why);
  }
  Answer answer;
  answer.status = result->status;
  // Parsed without exceptions, so a body that is not JSON becomes null instead of failing the
  // call.
  answer.body = nlohmann::json::parse(result->body, nullptr, false);
  if (answer.body.is_discarded()) {
    answer.body = nullptr;
  }
  return answer;
}

} // namespace manager::hub
