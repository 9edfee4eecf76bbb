#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace httplib {
class Client;
}

namespace manager::hub {

// The hub could not be reached, or its certificate was not trusted.
class HubUnreachable final : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An agent's connection to its hub: JSON requests with the agent token as a
// bearer token, over HTTPS verified against the system's authorities or the
// given CA file. Kept alive between requests; one thread at a time.
class HubClient final {
public:
  struct Answer {
    int status = 0;
    nlohmann::json body; // null when the answer was not JSON
  };

  HubClient(const std::string& url, const std::string& token, const std::string& caFile,
            std::chrono::seconds timeout = std::chrono::seconds(30));
  ~HubClient();
  HubClient(const HubClient&) = delete;
  HubClient& operator=(const HubClient&) = delete;

  // Throws HubUnreachable when no answer came.
  [[nodiscard]] Answer post(const std::string& path, const nlohmann::ordered_json& body);
  // Ends the request in flight at once (it fails as unreachable); from any thread.
  void stop();

private:
  std::unique_ptr<httplib::Client> client_;
};

} // namespace manager::hub
