/*
 * Keeps the HTTP sessions as an LRU cache capped at kMaxSessions, made of a map keyed by random
 * hex id and a recency list. Each map entry holds an iterator into recent_, so find can move an id
 * to the front and remove can unlink it in constant time; both structures change only under
 * mutex_.
 */
#include "manager/mcp/session_registry.h"

#include "manager/mcp/mcp_session.h"

#include <array>
#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace manager::mcp {

namespace {

// Fills 16 bytes from getrandom, retrying on EINTR and after short reads, then writes each byte
// high nibble first, giving a 32-character lowercase hex id.
std::string randomId() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      throw std::runtime_error("cannot read random bytes for a session id");
    }
    filled += static_cast<std::size_t>(got);
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (const unsigned char byte : bytes) {
    id.push_back(kHex[byte >> 4]);
    id.push_back(kHex[byte & 0x0f]);
  }
  return id;
}

} // namespace

std::shared_ptr<McpSession> SessionRegistry::create() const {
  return std::make_shared<McpSession>(tools_);
}

std::string SessionRegistry::add(std::shared_ptr<McpSession> session) {
  std::string id = randomId();
  const std::lock_guard lock(mutex_);
  // When the registry is full, the back of recent_ is the least recently used id, and it is
  // evicted before the new id is added.
  if (sessions_.size() >= kMaxSessions) {
    sessions_.erase(recent_.back());
    recent_.pop_back();
  }
  recent_.push_front(id);
  sessions_[id] = Entry{std::move(session), recent_.begin()};
  return id;
}

std::shared_ptr<McpSession> SessionRegistry::find(const std::string& id) {
  const std::lock_guard lock(mutex_);
  const auto it = sessions_.find(id);
  if (it == sessions_.end()) {
    return nullptr;
  }
  recent_.splice(recent_.begin(), recent_, it->second.recent);
  return it->second.session;
}

bool SessionRegistry::remove(const std::string& id) {
  const std::lock_guard lock(mutex_);
  const auto it = sessions_.find(id);
  if (it == sessions_.end()) {
    return false;
  }
  recent_.erase(it->second.recent);
  sessions_.erase(it);
  return true;
}

} // namespace manager::mcp
