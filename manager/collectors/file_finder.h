#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace manager::collectors {

// The log files under some folders whose names match a pattern ("*.jsonl";
// an empty pattern means that one). Symbolic links are not followed, the
// depth and the number of files are bounded, unreadable folders are passed.
class FileFinder final {
public:
  static constexpr int kMaxDepth = 8;
  static constexpr std::size_t kMaxFiles = 200000;

  [[nodiscard]] static std::vector<std::string> find(const std::vector<std::string>& folders,
                                                     const std::string& pattern);
  [[nodiscard]] static bool matches(const std::string& pattern, const std::string& fileName);
};

} // namespace manager::collectors
