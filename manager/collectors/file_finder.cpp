#include "manager/collectors/file_finder.h"

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>

namespace manager::collectors {

namespace fs = std::filesystem;

bool FileFinder::matches(const std::string& pattern, const std::string& fileName) {
  const std::string& effective = pattern.empty() ? std::string("*.jsonl") : pattern;
  // A leading dot must be matched by the pattern itself: "*.jsonl" leaves
  // hidden files alone, ".aider.chat.history.md" finds Aider's.
  return ::fnmatch(effective.c_str(), fileName.c_str(), FNM_PERIOD) == 0;
}

std::vector<std::string> FileFinder::find(const std::vector<std::string>& folders,
                                          const std::string& pattern) {
  return find(folders, [&pattern](const std::string& path) {
    return matches(pattern, fs::path(path).filename().string());
  });
}

std::vector<std::string> FileFinder::find(const std::vector<std::string>& folders,
                                          const Accept& accept) {
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      continue;
    }
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && it != end && files.size() < kMaxFiles) {
      const fs::file_status status = it->symlink_status(ec);
      if (!ec) {
        if (fs::is_directory(status) && it.depth() >= kMaxDepth) {
          it.disable_recursion_pending();
        } else if (fs::is_regular_file(status) && accept(it->path().string())) {
          files.push_back(it->path().string());
        }
      }
      it.increment(ec);
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

} // namespace manager::collectors
