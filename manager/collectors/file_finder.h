#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace manager::collectors {

// The log files under some folders that a collector reads: those whose names
// match a pattern ("*.jsonl"; an empty pattern means that one), or those a
// predicate accepts. Symbolic links are not followed, the depth and the
// number of files are bounded, unreadable folders are passed.
class FileFinder final {
public:
  static constexpr int kMaxDepth = 8;
  static constexpr std::size_t kMaxFiles = 200000;

  using Accept = std::function<bool(const std::string& path)>;

  [[nodiscard]] static std::vector<std::string> find(const std::vector<std::string>& folders,
                                                     const std::string& pattern);
  [[nodiscard]] static std::vector<std::string> find(const std::vector<std::string>& folders,
                                                     const Accept& accept);
  [[nodiscard]] static bool matches(const std::string& pattern, const std::string& fileName);
};

} // namespace manager::collectors
