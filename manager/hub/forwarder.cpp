/*
 * Runs the agent side of forwarding on one background thread. Each round registers the machine if
 * needed, sends a heartbeat when due, then pushes store changes in batches. ChangeReader reads
 * those batches starting from a ForwardCursor kept in the store. status_, stopping_ and woken_ are
 * shared between that thread and callers of status(), wake() and stop() under mutex_, while
 * requests and store reads run without the lock. A failed round leaves the cursor at the last
 * batch the hub took, so the next round resends from there after retryDelay(); a good round waits
 * pollInterval or until wake().
 */
#include "manager/hub/forwarder.h"

#include "manager/hub/change_reader.h"
#include "manager/hub/forward_cursor.h"
#include "manager/sql/connection.h"
#include "manager/sql/statement.h"
#include "manager/store/database.h"
#include "manager/util/logger.h"

#include <algorithm>

namespace manager::hub {

namespace {

using Json = nlohmann::ordered_json;

// These paths are relative to the hub URL the client was built with.
constexpr const char* kRegisterPath = "/api/v1/agents/register";
constexpr const char* kHeartbeatPath = "/api/v1/agents/heartbeat";
constexpr const char* kIngestPath = "/api/v1/ingest";

// The hub's word for "register first".
constexpr int kConflict = 409;

} // namespace

// random_ is seeded once per forwarder, so each agent draws its own retry jitter.
Forwarder::Forwarder(store::Database& db, Options options)
    : db_(db), options_(std::move(options)),
      client_(options_.hubUrl, options_.token, options_.caFile), random_(std::random_device{}()) {}

// The thread is joined before client_ and db_, which it uses, are destroyed. On a forwarder never
// started, stop() only sets stopping_.
Forwarder::~Forwarder() {
  stop();
}

// The lock makes concurrent start() calls spawn one thread at most. stopping_ is reset so that a
// forwarder whose thread was joined by stop() can be started again.
void Forwarder::start() {
  const std::lock_guard lock(mutex_);
  if (thread_.joinable()) {
    return;
  }
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

// stopping_ is set under mutex_ so that loop()'s wait predicate sees it. The lock is released
// before joining, because the thread needs mutex_ to leave its wait.
void Forwarder::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  // A hub that does not answer must not hold the manager's stop up: what was
  // not acknowledged is sent again at the next start.
  client_.stop();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void Forwarder::wake() {
  const std::lock_guard lock(mutex_);
  woken_ = true;
  wake_.notify_all();
}

Forwarder::Status Forwarder::status() const {
  const std::lock_guard lock(mutex_);
  return status_;
}

// wait_for returns true only when the predicate holds, so it returns at the end of the pause or on
// a wake. A wake() that arrives while runOnce() works is kept in woken_ and ends the next wait at
// once. retryDelay() runs here with mutex_ held, as it requires.
void Forwarder::loop() {
  for (;;) {
    const bool ok = runOnce();
    std::unique_lock lock(mutex_);
    const auto pause = ok ? options_.pollInterval : retryDelay();
    if (wake_.wait_for(lock, pause, [this] { return stopping_ || woken_; }) && stopping_) {
      return;
    }
    woken_ = false;
  }
}

// The steps run in order and stop at the first one that fails. Any exception, from the client, the
// store or JSON, becomes one counted failure, so the loop thread never ends on one.
bool Forwarder::runOnce() {
  try {
    if (!ensureRegistered() || !heartbeat() || !pushAll()) {
      return false;
    }
    succeeded();
    return true;
  } catch (const HubUnreachable& error) {
    failed("the hub " + options_.hubUrl + " cannot be reached: " + error.what());
  } catch (const std::exception& error) {
    failed(std::string("forwarding to the hub failed: ") + error.what());
  }
  return false;
}

// registered lives only in memory, so after each start the machine registers before it sends
// anything else.
bool Forwarder::ensureRegistered() {
  if (status().registered) {
    return true;
  }
  const Json body = registration();
  // registration() adds "name" only when the agent's row exists. The round then ends without
  // failed(), so no failure is counted and the retry waits about firstRetry.
  if (!body.contains("name")) {
    return false; // the collectors have not described this machine yet
  }
  const HubClient::Answer answer = client_.post(kRegisterPath, body);
  if (const auto error = failure(answer, "registration")) {
    failed(*error);
    return false;
  }
  {
    const std::lock_guard lock(mutex_);
    status_.registered = true;
  }
  // No heartbeat follows the registration at once; the first is due heartbeatInterval later.
  // nextHeartbeat_ is touched only by the loop thread.
  nextHeartbeat_ = std::chrono::steady_clock::now() + options_.heartbeatInterval;
  util::Logger::info("registered with the hub " + options_.hubUrl + " as " + options_.agentId);
  return true;
}

bool Forwarder::heartbeat() {
  if (std::chrono::steady_clock::now() < nextHeartbeat_) {
    return true;
  }
  const HubClient::Answer answer = client_.post(kHeartbeatPath, Json::object());
  // A conflict still counts as a failure below. Clearing registered makes the next round register
  // first.
  if (answer.status == kConflict) {
    const std::lock_guard lock(mutex_);
    status_.registered = false; // the hub lost us (a new token, a reset): register again
  }
  if (const auto error = failure(answer, "heartbeat")) {
    failed(*error);
    return false;
  }
  nextHeartbeat_ = std::chrono::steady_clock::now() + options_.heartbeatInterval;
  const std::lock_guard lock(mutex_);
  ++status_.heartbeats;
  return true;
}

// The round's end is fixed at upTo, the store's latest revision when it begins. Changes written
// during the round wait for the next one, so a busy store cannot keep one round going.
bool Forwarder::pushAll() {
  ChangeReader reader(db_);
  ForwardCursor cursor = ForwardCursor::load(db_, options_.hubUrl);
  const std::int64_t upTo = reader.latestRevision();
  bool resent = false; // once a round: a hub that keeps going back waits for the next
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) {
        return true;
      }
    }
    ForwardCursor after;
    PushBatch batch = reader.next(cursor, upTo, after);
    if (batch.empty()) {
      // reader.next may move the cursor without returning entries. That position is saved so those
      // changes are not read again; an unchanged cursor writes nothing.
      if (!(after == cursor)) {
        after.save(db_);
      }
      return true;
    }
    // Each batch names the position the hub was last known to hold (from) and the position just
    // past the batch (to).
    batch.from = cursor.acknowledged;
    batch.to = after.position();
    const HubClient::Answer answer = client_.post(kIngestPath, batch.toJson());
    if (answer.status == kConflict) {
      const std::lock_guard lock(mutex_);
      status_.registered = false;
    }
    if (isRefusedForGood(answer.status)) {
      // Sending it again would be refused again: it is logged and passed.
      util::Logger::error(
          *failure(answer, "push") + "; these " +
          std::to_string(batch.tasks.size() + batch.events.size() + batch.removed.size()) +
          " changes are not sent again");
      // The cursor moves past the refused batch, but acknowledged keeps its old value, because the
      // hub holds none of it.
      after.acknowledged = cursor.acknowledged;
      after.save(db_);
      cursor = after;
      const std::lock_guard lock(mutex_);
      ++status_.skipped;
      continue;
    }
    if (const auto error = failure(answer, "push")) {
      failed(*error);
      return false;
    }
    // Entries refused one by one are logged, but the batch itself counts as taken.
    logRefusals(answer.body);
    after.acknowledged = batch.to;
    // The answer is plain json and batch.to is ordered, so both are brought to the same type
    // before they are compared.
    if (answer.body.is_object() && answer.body.contains("position") &&
        answer.body["position"] != nlohmann::json::parse(batch.to.dump())) {
      const nlohmann::ordered_json held =
          nlohmann::ordered_json::parse(answer.body["position"].dump());
      // Sent again only what the hub lacks: a hub ahead of this machine (its
      // store restored) is taken at its word and sent what comes next.
      after.acknowledged = held;
      // Of each kind, earlier() takes the lower of the batch's end and the hub's position. If the
      // hub is behind, back differs from after and the cursor rewinds to back. If the hub is
      // ahead, back equals after and pushing goes on, with the hub's position kept as
      // acknowledged.
      const ForwardCursor back =
          ForwardCursor::earlier(after, ForwardCursor::fromPosition(options_.hubUrl, held));
      // resent allows one rewind per round. A later disagreement in the same round is saved as
      // after, so a hub that keeps answering an earlier position cannot hold the round in a loop.
      if (!(back == after) && !resent) {
        resent = true;
        util::Logger::info("the hub " + options_.hubUrl +
                           " holds fewer of this machine's changes than it had taken (restored "
                           "from a backup?): sending again from where it stands");
        back.save(db_);
        cursor = back;
        const std::lock_guard lock(mutex_);
        ++status_.pushes; // the hub took the batch all the same
        ++status_.resyncs;
        continue;
      }
    }
    after.save(db_);
    cursor = after;
    const std::lock_guard lock(mutex_);
    ++status_.pushes;
  }
}

// Only these three statuses pass a batch over. Any other non-2xx answer, a conflict included,
// fails the round and the batch is sent again later.
bool Forwarder::isRefusedForGood(int status) {
  return status == 400 || status == 413 || status == 422;
}

// Names at most kNamed entries, each piece cut to 300 bytes, then logs one line for the rest, but
// counts every refused entry. Example: 12 refusals log 5 named lines plus "7 more entries". A body
// that is not an object, or that has no such array, logs nothing.
void Forwarder::logRefusals(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("refused") || !body["refused"].is_array() ||
      body["refused"].empty()) {
    return;
  }
  const nlohmann::json& refused = body["refused"];
  constexpr std::size_t kNamed = 5;
  for (std::size_t i = 0; i < refused.size() && i < kNamed; ++i) {
    const nlohmann::json& entry = refused[i];
    std::string what = entry.value("kind", std::string("entry"));
    for (const char* key : {"taskId", "sourceKey"}) {
      if (entry.contains(key)) {
        what.append(1, ' ').append(entry.value(key, std::string()));
      }
    }
    util::Logger::error("the hub " + options_.hubUrl + " refused the " + what.substr(0, 300) +
                        ": " + entry.value("reason", std::string()).substr(0, 300) +
                        "; it is not sent again");
  }
  if (refused.size() > kNamed) {
    util::Logger::error("the hub " + options_.hubUrl + " refused " +
                        std::to_string(refused.size() - kNamed) + " more entries of that push");
  }
  const std::lock_guard lock(mutex_);
  status_.refused += static_cast<std::int64_t>(refused.size());
}

// Any 2xx counts as accepted. The hub's own error text is added when it is a string, cut to 300
// bytes. A 401 also gets a hint that the changes stay in the local store.
std::optional<std::string> Forwarder::failure(const HubClient::Answer& answer, const char* what) {
  if (answer.status >= 200 && answer.status < 300) {
    return std::nullopt;
  }
  std::string message =
      std::string("the hub refused the ") + what + " (HTTP " + std::to_string(answer.status) + ")";
  if (answer.body.is_object() && answer.body.contains("error") &&
      answer.body["error"].is_string()) {
    message += ": " + answer.body["error"].get<std::string>().substr(0, 300);
  }
  if (answer.status == 401) {
    message += "; check QUILLMARK_HUB_TOKEN (revoked?). Changes stay here until it is accepted";
  }
  return message;
}

// failures counts failed rounds in a row and sets retryDelay(). lastLogged_ keeps a repeated error
// to one log line.
void Forwarder::failed(const std::string& error) {
  {
    const std::lock_guard lock(mutex_);
    ++status_.failures;
    status_.lastError = error;
  }
  if (error != lastLogged_) {
    util::Logger::error(error);
    lastLogged_ = error;
  }
}

// Clearing lastLogged_ after a recovery lets the next failure be logged, even when its message
// matches the earlier one.
void Forwarder::succeeded() {
  bool recovered = false;
  {
    const std::lock_guard lock(mutex_);
    recovered = status_.failures > 0;
    status_.failures = 0;
    status_.lastError.reset();
  }
  if (recovered) {
    util::Logger::info("forwarding to the hub " + options_.hubUrl + " again");
    lastLogged_.clear();
  }
}

// Doubles with each failure up to the longest, then takes a random part of
// it (from half to all), so agents that lost the hub together do not all
// come back at the same instant. Called with mutex_ held.
std::chrono::milliseconds Forwarder::retryDelay() {
  // Example with firstRetry 1000 and longestRetry 300000. One failure gives 1000 ms, drawn from
  // 500 to 1000. Four failures give 8000 ms. From ten failures on, the doubling reaches 512000, is
  // cut to 300000, and the delay is drawn from 150000 to 300000. The clamp treats zero failures as
  // one and bounds the loop.
  const std::int64_t failures = std::clamp<std::int64_t>(status_.failures, 1, 30);
  const std::int64_t longest = options_.longestRetry.count();
  std::int64_t delay = options_.firstRetry.count();
  for (std::int64_t i = 1; i < failures && delay < longest; ++i) {
    delay *= 2;
  }
  delay = std::min(delay, longest);
  std::uniform_int_distribution<std::int64_t> jitter(delay / 2, delay);
  return std::chrono::milliseconds(jitter(random_));
}

// The body always holds the id. The other members are added only when the agent's row is found,
// each as null where the column is NULL, and ensureRegistered() tells a found row by "name".
nlohmann::ordered_json Forwarder::registration() {
  Json body{{"id", options_.agentId}};
  db_.read([&](sql::Connection& db) {
    sql::Statement st(db, "SELECT name, developer_email, hostname, os_username, "
                          "installed_collectors FROM agents WHERE id = ?");
    st.bind(1, options_.agentId);
    if (!st.executeStep()) {
      return;
    }
    const auto text = [&st](int column) {
      const sql::Column value = st.getColumn(column);
      return value.isNull() ? Json(nullptr) : Json(value.getString());
    };
    body["name"] = text(0);
    body["developerEmail"] = text(1);
    body["hostname"] = text(2);
    body["osUsername"] = text(3);
    body["installedCollectors"] = text(4);
  });
  return body;
}

} // namespace manager::hub
