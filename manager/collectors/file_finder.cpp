#include "manager/collectors/file_finder.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <optional>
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

// What a folder entry is, from its mode.
unsigned char typeOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return DT_DIR;
  }
  if (S_ISREG(mode)) {
    return DT_REG;
  }
  if (S_ISFIFO(mode)) {
    return DT_FIFO;
  }
  if (S_ISCHR(mode)) {
    return DT_CHR;
  }
  if (S_ISBLK(mode)) {
    return DT_BLK;
  }
  if (S_ISSOCK(mode)) {
    return DT_SOCK;
  }
  return DT_LNK;
}

// What an entry that is neither a folder nor a regular file is, for the log.
const char* passedOver(unsigned char type) {
  switch (type) {
  case DT_FIFO:
    return "a FIFO";
  case DT_CHR:
  case DT_BLK:
    return "a device";
  case DT_SOCK:
    return "a socket";
  default:
    return "a symbolic link (not followed)";
  }
}

constexpr const char* kTooDeep = "a folder more than 8 levels deep (not read)";

void pass(const FileFinder::Observer& observer, const std::string& path, const char* what) {
  if (observer.passed) {
    observer.passed(path, what);
  }
}

// How many levels `path` lies below `root` (1 for a child), or 0 when it is
// not under it. A root "" is the folder "/".
std::size_t levelsBelow(const std::string& root, const std::string& path) {
  if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
      path[root.size()] != '/') {
    return 0;
  }
  return 1 + static_cast<std::size_t>(std::count(
                 path.begin() + static_cast<std::ptrdiff_t>(root.size()) + 1, path.end(), '/'));
}

// Walks one folder with the C library: no path object per entry, and one
// fstatat() per file only (a folder entry says its own type).
void walk(const std::string& folder, int depth, bool top, const FileFinder::Accept& accept,
          const FileFinder::Observer& observer, std::vector<FileFinder::Found>& found) {
  if (observer.entering) {
    observer.entering(folder, top); // before reading: nothing added after it goes unseen
  }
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
      type = typeOf(info.st_mode);
    }
    if (type == DT_DIR) {
      // Like the folder's children, its own children are at most kMaxDepth deep.
      if (depth < FileFinder::kMaxDepth) {
        walk(path, depth + 1, false, accept, observer, found);
      } else {
        pass(observer, path, kTooDeep);
      }
    } else if (type == DT_REG) {
      if (accept(path)) {
        found.push_back({std::move(path), info});
      }
    } else {
      pass(observer, path, passedOver(type));
    }
  }
  ::closedir(dir);
}

// A watch folder without its trailing slashes ("/" becomes "", whose
// children are "/<name>"), when it is a folder (followed if it is a link).
std::optional<std::string> topFolder(std::string folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  while (!folder.empty() && folder.back() == '/') {
    folder.pop_back();
  }
  return folder;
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
                                                const Accept& accept, const Observer& observer) {
  std::vector<Found> files;
  for (const std::string& folder : folders) {
    if (const auto top = topFolder(folder)) {
      walk(*top, 0, true, accept, observer, files);
    }
  }
  return sortedByPath(std::move(files));
}

std::vector<FileFinder::Found> FileFinder::findChanged(const std::vector<std::string>& folders,
                                                       const std::set<std::string>& files,
                                                       const std::set<std::string>& listed,
                                                       const Accept& accept,
                                                       const Observer& observer) {
  std::vector<Found> found;
  for (const std::string& folder : folders) {
    const auto top = topFolder(folder);
    if (!top) {
      continue;
    }
    const std::string prefix = *top + "/";
    if (listed.count(*top) > 0 || listed.count(folder) > 0) {
      walk(*top, 0, true, accept, observer, found);
    }
    for (auto it = listed.lower_bound(prefix);
         it != listed.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
      const std::size_t levels = levelsBelow(*top, *it);
      struct stat info {};
      if (levels == 0 || ::lstat(it->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        continue; // gone since, or replaced by a link (which the watch did not follow)
      }
      if (levels > static_cast<std::size_t>(kMaxDepth)) {
        pass(observer, *it, kTooDeep);
      } else {
        walk(*it, static_cast<int>(levels), false, accept, observer, found);
      }
    }
    for (auto it = files.lower_bound(prefix);
         it != files.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
      const std::size_t levels = levelsBelow(*top, *it);
      struct stat info {};
      if (levels == 0 || levels > static_cast<std::size_t>(kMaxDepth) + 1 ||
          ::lstat(it->c_str(), &info) != 0) {
        continue; // removed since, or deeper than a walk goes
      }
      const unsigned char type = typeOf(info.st_mode);
      if (type == DT_REG) {
        if (accept(*it)) {
          found.push_back({*it, info});
        }
      } else if (type != DT_DIR) {
        pass(observer, *it, passedOver(type));
      }
    }
    if (found.size() >= kMaxFiles) {
      break;
    }
  }
  return sortedByPath(std::move(found));
}

} // namespace manager::collectors
