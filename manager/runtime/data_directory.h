#pragma once

#include <string>

namespace manager::runtime {

// Makes sure a folder exists (created owner-only when new) and that the
// manager may write in it; throws config::ConfigError otherwise.
class DataDirectory final {
public:
  enum class Access { Shared, OwnerOnly };
  // OwnerOnly also takes group and other access away from an existing folder
  // of ours: the data directory holds the token and every task's text.
  static void prepare(const std::string& path, const std::string& what,
                      Access access = Access::Shared);
  [[nodiscard]] static std::string parentOf(const std::string& filePath);
};

} // namespace manager::runtime
