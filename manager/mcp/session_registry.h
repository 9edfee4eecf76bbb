#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace manager::mcp {

class McpSession;
class McpTools;

// The HTTP transport's sessions, by their Mcp-Session-Id: 128 random bits
// in hex, so an id cannot be guessed. At most kMaxSessions live; beyond that
// the one used longest ago is forgotten (its client gets 404 and starts over,
// as the protocol expects).
class SessionRegistry final {
public:
  static constexpr std::size_t kMaxSessions = 256;

  explicit SessionRegistry(McpTools& tools) : tools_(tools) {}

  // A new session, not yet registered: it only becomes one once its
  // initialize succeeded (see add()).
  [[nodiscard]] std::shared_ptr<McpSession> create() const;
  // Registers the session and returns its new id.
  [[nodiscard]] std::string add(std::shared_ptr<McpSession> session);
  // The session with that id, or nothing.
  [[nodiscard]] std::shared_ptr<McpSession> find(const std::string& id);
  // Forgets the session; false when there was none.
  bool remove(const std::string& id);

private:
  struct Entry {
    std::shared_ptr<McpSession> session;
    std::list<std::string>::iterator recent;
  };
  McpTools& tools_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
  std::list<std::string> recent_; // most recently used first
};

} // namespace manager::mcp
