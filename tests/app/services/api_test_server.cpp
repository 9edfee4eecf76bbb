#include "api_test_server.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace test_support {

// Kept on the heap, so the raw pointer captured by the handler and the thread keeps pointing at it
// for the server's lifetime.
struct ApiTestServer::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::map<std::string, Answer> answers; // "METHOD path"
  std::vector<Received> received;

  // Each request is logged before the lookup. The lookup uses the decoded path, not the target, so
  // query strings never affect which answer is chosen.
  void handle(const httplib::Request& request, httplib::Response& response) {
    Received r;
    r.method = request.method;
    r.target = request.target;
    r.path = request.path;
    for (const auto& [name, value] : request.headers) {
      r.headers.emplace(name, value);
    }
    r.body = request.body;
    // Reply used when no answer is registered.
    Answer answer{404, "", ""};
    {
      const std::lock_guard lock(mutex);
      received.push_back(r);
      const auto it = answers.find(request.method + " " + request.path);
      if (it != answers.end()) {
        answer = it->second;
      }
    }
    // Sleeps outside the lock, so other requests can be logged and the test can read the log
    // meanwhile.
    if (answer.delay.count() > 0) {
      std::this_thread::sleep_for(answer.delay);
    }
    response.status = answer.status;
    response.body = answer.body;
    // An empty contentType sends no Content-Type header at all.
    if (!answer.contentType.empty()) {
      response.set_header("Content-Type", answer.contentType);
    }
  }
};

bool ApiTestServer::Received::has(const std::string& name) const {
  return headers.find(name) != headers.end();
}

std::string ApiTestServer::Received::header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

ApiTestServer::ApiTestServer() : state_(std::make_unique<State>()) {
  State* state = state_.get();
  const auto handler = [state](const httplib::Request& request, httplib::Response& response) {
    state->handle(request, response);
  };
  state->server.Get(".*", handler);
  state->server.Put(".*", handler);
  // `bind_to_any_port` returns the chosen port, or a non-positive value if binding failed.
  state->port = state->server.bind_to_any_port("127.0.0.1");
  if (state->port <= 0) {
    throw std::runtime_error("test server: cannot bind to 127.0.0.1");
  }
  state->thread = std::thread([state] { state->server.listen_after_bind(); });
  // stop() only ends a loop that is already running; wait for it to start.
  while (!state->server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Safe to stop here because the constructor waited for the loop to start; the join then waits for
// `listen_after_bind` to return.
ApiTestServer::~ApiTestServer() {
  state_->server.stop();
  if (state_->thread.joinable()) {
    state_->thread.join();
  }
}

int ApiTestServer::port() const {
  return state_->port;
}

void ApiTestServer::answer(const std::string& method, const std::string& path, Answer answer) {
  const std::lock_guard lock(state_->mutex);
  // A later call for the same method and path replaces the earlier answer.
  state_->answers[method + " " + path] = std::move(answer);
}

// Returns a copy taken under the lock, so callers can iterate while the handler keeps appending.
std::vector<ApiTestServer::Received> ApiTestServer::received() const {
  const std::lock_guard lock(state_->mutex);
  return state_->received;
}

} // namespace test_support
