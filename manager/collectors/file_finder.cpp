#include "manager/collectors/file_finder.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

namespace manager::collectors {

namespace {

// Opens a folder only to look into it: without reading it where the system
// allows that.
#if defined(O_PATH)
constexpr int kProbeFolder = O_PATH;
#else
constexpr int kProbeFolder = O_RDONLY;
#endif

// In path order, each file once (folders named twice, or inside each other).
std::vector<FileFinder::Found> sortedByPath(std::vector<FileFinder::Found> files) {
  using Found = FileFinder::Found;
  std::sort(files.begin(), files.end(),
            [](const Found& a, const Found& b) { return a.path < b.path; });
  files.erase(std::unique(files.begin(), files.end(),
                          [](const Found& a, const Found& b) { return a.path == b.path; }),
              files.end());
  return files;
}

// Walks one folder with the C library: no path object per entry, and one
// fstatat() per file only (a folder entry says its own type).
void walk(const std::string& folder, int depth, const FileFinder::Accept& accept,
          std::vector<FileFinder::Found>& found) {
  DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) {
    return; // unreadable or gone: passed
  }
  const int fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (found.size() >= FileFinder::kMaxFiles) {
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      continue;
    }
    std::string path = folder;
    path.append(1, '/').append(name);
    struct stat info {};
    unsigned char type = entry->d_type;
    const bool needStat = type == DT_REG || type == DT_UNKNOWN;
    if (needStat) {
      if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      // Like the folder's children, its own children are at most kMaxDepth deep.
      if (depth < FileFinder::kMaxDepth) {
        walk(path, depth + 1, accept, found);
      }
    } else if (type == DT_REG && accept(path)) {
      found.push_back({std::move(path), info});
    }
  }
  ::closedir(dir);
}

} // namespace

bool FileFinder::matches(const std::string& pattern, const std::string& fileName) {
  const std::string& effective = pattern.empty() ? std::string("*.jsonl") : pattern;
  // A leading dot must be matched by the pattern itself: "*.jsonl" leaves
  // hidden files alone, ".aider.chat.history.md" finds Aider's.
  return ::fnmatch(effective.c_str(), fileName.c_str(), FNM_PERIOD) == 0;
}

std::vector<FileFinder::Found> FileFinder::findAtRoots(const std::vector<std::string>& folders,
                                                       const std::string& fileName,
                                                       const Accept& accept) {
  std::vector<Found> files;
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." ||
      fileName == "..") {
    return files;
  }
  for (std::string folder : folders) {
    if (files.size() >= kMaxFiles) {
      break;
    }
    while (folder.size() > 1 && folder.back() == '/') {
      folder.pop_back();
    }
    // O_NOFOLLOW: a folder that is a link is passed.
    const int dir = ::open(folder.c_str(), kProbeFolder | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
      continue;
    }
    struct stat info {};
    const bool regular =
        ::fstatat(dir, fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    ::close(dir);
    std::string path = folder == "/" ? "/" + fileName : folder + "/" + fileName;
    if (regular && accept(path)) {
      files.push_back({std::move(path), info});
    }
  }
  return sortedByPath(std::move(files));
}

std::vector<FileFinder::Found> FileFinder::find(const std::vector<std::string>& folders,
                                                const Accept& accept) {
  std::vector<Found> files;
  for (std::string folder : folders) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      continue;
    }
    while (!folder.empty() && folder.back() == '/') {
      folder.pop_back(); // "/" itself becomes "", whose children are "/<name>"
    }
    walk(folder, 0, accept, files);
  }
  return sortedByPath(std::move(files));
}

} // namespace manager::collectors
