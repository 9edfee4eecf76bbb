#pragma once

#include <string>

namespace manager::runtime {

// Makes sure a folder exists (created owner-only when new) and that the
// manager may write in it; throws config::ConfigError otherwise.
class DataDirectory final {
public:
  static void prepare(const std::string& path, const std::string& what);
  [[nodiscard]] static std::string parentOf(const std::string& filePath);
};

} // namespace manager::runtime
