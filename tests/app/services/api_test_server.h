#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

// A real HTTP server on 127.0.0.1 and an ephemeral port, for the API client's
// tests. It records every request it receives and answers each method and
// path with what the test set, or 404 with an empty body.
class ApiTestServer {
public:
  struct Received {
    std::string method;
    std::string target; // the request target exactly as sent: path and query, still encoded
    std::string path;   // decoded
    std::multimap<std::string, std::string> headers;
    std::string body;

    [[nodiscard]] bool has(const std::string& header) const;
    [[nodiscard]] std::string header(const std::string& name) const;
  };

  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json"; // empty: no Content-Type header
    std::chrono::milliseconds delay{0};           // how long the server thinks first
  };

  ApiTestServer();
  ~ApiTestServer();
  ApiTestServer(const ApiTestServer&) = delete;
  ApiTestServer& operator=(const ApiTestServer&) = delete;

  [[nodiscard]] int port() const;

  // Answers requests with this method and decoded path.
  void answer(const std::string& method, const std::string& path, Answer answer);

  [[nodiscard]] std::vector<Received> received() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace test_support
