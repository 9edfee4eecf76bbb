#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace manager::util {

// What an agent id may be, wherever one comes from (a machine's own, a hub's
// registration, a token the admin issues for an id): 1 to kMaxLength
// letters, digits and - _ . :
class AgentId final {
public:
  static constexpr std::size_t kMaxLength = 100;

  [[nodiscard]] static constexpr bool isValid(std::string_view text) {
    if (text.empty() || text.size() > kMaxLength) {
      return false;
    }
    for (const char c : text) {
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
      if (!allowed) {
        return false;
      }
    }
    return true;
  }

  // The rule in words, for the error that refuses an id.
  [[nodiscard]] static std::string rule() {
    return "1 to " + std::to_string(kMaxLength) + " letters, digits and - _ . :";
  }
};

} // namespace manager::util
