#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace manager::collectors {

// The log files under some folders that a collector reads: those a predicate
// accepts, with what stat() says of them (a poll compares that with what it
// stored, so it never asks twice). Symbolic links are not followed (a watch
// folder itself may be one), the depth and the number of files are bounded,
// unreadable folders are passed.
class FileFinder final {
public:
  static constexpr int kMaxDepth = 8;
  static constexpr std::size_t kMaxFiles = 200000;

  struct Found {
    std::string path;
    struct stat info;
  };
  using Accept = std::function<bool(const std::string& path)>;

  // In path order, each file once.
  [[nodiscard]] static std::vector<Found> find(const std::vector<std::string>& folders,
                                               const Accept& accept);
  // The regular file `fileName` directly inside each of `folders` that
  // `accept` takes, in path order: no walk, and neither the folder nor the
  // file may be a symbolic link (the folders may come from logs).
  [[nodiscard]] static std::vector<Found> findAtRoots(const std::vector<std::string>& folders,
                                                      const std::string& fileName,
                                                      const Accept& accept);
  // Whether a file name matches a pattern ("*.jsonl"; an empty pattern means that one).
  [[nodiscard]] static bool matches(const std::string& pattern, const std::string& fileName);
};

} // namespace manager::collectors
