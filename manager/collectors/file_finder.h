#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace manager::collectors {

// The log files under some folders that a collector reads: those a predicate
// accepts, with what stat() says of them (a poll compares that with what it
// stored, so it never asks twice). Symbolic links are not followed (a watch
// folder itself may be one), the depth and the number of files are bounded,
// unreadable folders are passed. What a walk passes over on purpose (FIFOs,
// devices, sockets, links, folders too deep) is told to its observer.
class FileFinder final {
public:
  static constexpr int kMaxDepth = 8;
  static constexpr std::size_t kMaxFiles = 200000;

  struct Found {
    std::string path;
    struct stat info;
  };
  using Accept = std::function<bool(const std::string& path)>;

  // Hears of a walk: each folder just before it is read (`top`: a folder
  // given to find(), which may be a symbolic link), and each entry passed
  // over with what it is ("a FIFO", "a symbolic link", ...).
  struct Observer {
    std::function<void(const std::string& folder, bool top)> entering;
    std::function<void(const std::string& path, const char* what)> passed;
  };

  // In path order, each file once.
  [[nodiscard]] static std::vector<Found> find(const std::vector<std::string>& folders,
                                               const Accept& accept, const Observer& observer = {});
  // The same, limited to what changed under `folders`: the `files` among
  // them (those still regular files that `accept` takes, within the depth
  // bound) and everything in the `listed` folders, which are walked whole.
  [[nodiscard]] static std::vector<Found> findChanged(const std::vector<std::string>& folders,
                                                      const std::set<std::string>& files,
                                                      const std::set<std::string>& listed,
                                                      const Accept& accept,
                                                      const Observer& observer = {});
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
