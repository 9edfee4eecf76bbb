#pragma once

#include "manager/hub/hub_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace manager::store {
class Database;
}

namespace manager::hub {

// Makes this manager an agent of a hub: registers the machine, sends a
// heartbeat every 30 s, and pushes what its store changed, batch by batch,
// from a cursor kept in the store. The local store is the spool: while the
// hub is down, refuses the token or answers errors, nothing is lost; the
// agent tries again with a growing, jittered delay, and a batch sent twice
// changes nothing on the hub. What the hub refuses for good (an entry outside
// its limits, a malformed batch) is logged and passed over. Each push names
// the position the agent takes the hub to hold; a hub that answers with an
// earlier one (restored from a backup) is sent the changes again from there.
class Forwarder final {
public:
  struct Options {
    std::string hubUrl;
    std::string token;
    std::string caFile;
    std::string agentId; // this machine's agent (its row in the local store)
    std::chrono::milliseconds pollInterval{2000};
    std::chrono::milliseconds heartbeatInterval{30'000};
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{300'000};
  };

  // What the forwarder has done, for the log and for tests.
  struct Status {
    bool registered = false;
    std::int64_t pushes = 0;     // batches the hub took
    std::int64_t failures = 0;   // attempts that failed, in a row
    std::int64_t heartbeats = 0; // heartbeats the hub took
    std::int64_t refused = 0;    // entries the hub refused for good (logged, not sent again)
    std::int64_t skipped = 0;    // batches the hub refused for good as a whole
    std::int64_t resyncs = 0;    // times the hub was behind and was sent changes again
    std::optional<std::string> lastError;
  };

  Forwarder(store::Database& db, Options options);
  ~Forwarder();
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  void start();
  // Ends at once, cutting the request in flight short.
  void stop();
  // Pushes at once rather than at the next poll.
  void wake();
  [[nodiscard]] Status status() const;

  // One round: registers when needed, sends a heartbeat when due, and pushes
  // every change up to the store's revision at its start. Returns whether
  // everything went; throws nothing.
  bool runOnce();

private:
  void loop();
  bool ensureRegistered();
  bool heartbeat();
  bool pushAll();
  // A refusal that sending again cannot change (a malformed or too large
  // batch), as against one to try again later (the hub down or busy, the
  // token refused, registration needed).
  [[nodiscard]] static bool isRefusedForGood(int status);
  void logRefusals(const nlohmann::json& body);
  // The answer's status as a one-line error, none for 2xx.
  std::optional<std::string> failure(const HubClient::Answer& answer, const char* what);
  void failed(const std::string& error);
  void succeeded();
  [[nodiscard]] std::chrono::milliseconds retryDelay();
  [[nodiscard]] nlohmann::ordered_json registration();

  store::Database& db_;
  Options options_;
  HubClient client_;
  std::mt19937_64 random_;
  std::chrono::steady_clock::time_point nextHeartbeat_{};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool woken_ = false;
  Status status_;
  std::string lastLogged_; // an error is logged once until it changes
  std::thread thread_;
};

} // namespace manager::hub
