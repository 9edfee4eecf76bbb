#include "manager/collectors/change_watcher.h"

#include "manager/util/logger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#if defined(__linux__)
#include <sys/inotify.h>
#define QUILLMARK_HAS_INOTIFY 1
#endif

namespace manager::collectors {

namespace {

#if defined(QUILLMARK_HAS_INOTIFY)
// A folder's entries created, written, truncated, touched, renamed or
// removed, and the folder itself moved away. IN_EXCL_UNLINK: a file removed
// while still open no longer reports.
constexpr std::uint32_t kEvents = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
#endif

std::string childOf(const std::string& folder, const char* name) {
  return folder + "/" + name; // the folder "/" is kept as ""
}

} // namespace

ChangeWatcher::ChangeWatcher(std::chrono::milliseconds fullListingEvery)
    : fullListingEvery_(fullListingEvery) {}

ChangeWatcher::~ChangeWatcher() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void ChangeWatcher::reopen() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  folders_.clear();
  watches_.clear();
  lost_ = false;
  exhausted_ = false;
#if defined(QUILLMARK_HAS_INOTIFY)
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    util::Logger::info(std::string("collectors: cannot watch folders for changes (") +
                       std::strerror(errno) + "): every poll lists every file");
  }
#endif
}

ChangeWatcher::Changes ChangeWatcher::take(Clock::time_point now) {
  Changes changes;
  if (fd_ >= 0) {
    readEvents(changes);
  }
  const bool due = !lastFullListing_ || now - *lastFullListing_ >= fullListingEvery_;
  if (due || lost_) {
    // Watches are set again by the listing: none goes stale, none is left
    // on a folder the collectors stopped reading.
    reopen();
    lastFullListing_ = now;
    return {true, {}, {}};
  }
  if (fd_ < 0 || exhausted_) {
    return {true, {}, {}};
  }
  return changes;
}

void ChangeWatcher::readEvents([[maybe_unused]] Changes& changes) {
#if defined(QUILLMARK_HAS_INOTIFY)
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return; // EAGAIN: nothing more for now
    }
    for (const char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + event->len;
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        if (!lost_) {
          util::Logger::info("collectors: the system dropped change notifications; listing "
                             "every folder again");
        }
        lost_ = true;
        continue;
      }
      const auto at = folders_.find(event->wd);
      if (at == folders_.end()) {
        continue; // a watch dropped since
      }
      if ((event->mask & IN_IGNORED) != 0) {
        // The folder was removed (or its file system unmounted): listed
        // again if it comes back (its parent, or the poll, sees that).
        for (const std::string& folder : at->second) {
          watches_.erase(folder);
        }
        folders_.erase(at);
        continue;
      }
      if ((event->mask & IN_MOVE_SELF) != 0) {
        lost_ = true; // the paths under it are not where they were
        continue;
      }
      if (event->len == 0) {
        continue;
      }
      for (const std::string& folder : at->second) {
        std::string path = childOf(folder, event->name);
        if ((event->mask & IN_ISDIR) == 0) {
          if (changes.files.size() >= kMaxChanges) {
            lost_ = true;
          } else {
            changes.files.insert(std::move(path));
          }
        } else if ((event->mask & IN_MOVED_FROM) != 0) {
          lost_ = lost_ || watches_.count(path) > 0; // its watches name old paths
        } else if ((event->mask & IN_DELETE) == 0) {
          changes.folders.insert(std::move(path));
        }
      }
    }
  }
#endif
}

bool ChangeWatcher::watch([[maybe_unused]] const std::string& folder, [[maybe_unused]] Kind kind) {
#if defined(QUILLMARK_HAS_INOTIFY)
  if (fd_ < 0 || exhausted_) {
    return false;
  }
  if (watches_.count(folder) > 0) {
    return true;
  }
  const std::uint32_t mask = kEvents | (kind == Kind::kWatchFolder ? 0U : IN_DONT_FOLLOW);
  const int wd = ::inotify_add_watch(fd_, folder.empty() ? "/" : folder.c_str(), mask);
  if (wd < 0) {
    if ((errno == ENOSPC || errno == ENOMEM) && kind != Kind::kProjectRoot) {
      exhausted_ = true;
      util::Logger::info("collectors: the system's limit of watched folders is reached "
                         "(fs.inotify.max_user_watches): every poll lists every file until "
                         "the next full listing");
    }
    return false;
  }
  std::vector<std::string>& names = folders_[wd];
  if (std::find(names.begin(), names.end(), folder) == names.end()) {
    names.push_back(folder);
  }
  watches_[folder] = wd;
  return true;
#else
  return false;
#endif
}

bool ChangeWatcher::watching(const std::string& folder) const {
  return watches_.count(folder) > 0;
}

} // namespace manager::collectors
