#include "manager/collectors/file_lister.h"

#include "manager/util/logger.h"

#include <algorithm>
#include <sys/stat.h>

namespace manager::collectors {

namespace {

std::string withoutTrailingSlashes(std::string folder) {
  while (!folder.empty() && folder.back() == '/') {
    folder.pop_back(); // "/" becomes "", as the listing names it
  }
  return folder;
}

} // namespace

FileLister::FileLister(std::chrono::milliseconds fullListingEvery) : watcher_(fullListingEvery) {
  observer_.entering = [this](const std::string& folder, bool top) {
    watcher_.watch(folder,
                   top ? ChangeWatcher::Kind::kWatchFolder : ChangeWatcher::Kind::kSubfolder);
  };
  observer_.passed = [this](const std::string& path, const char* what) { passed(path, what); };
}

void FileLister::beginPoll(const std::vector<std::string>& folders) {
  changes_ = watcher_.take();
  std::set<std::string> retries;
  retries.swap(retries_);
  if (changes_.fullListing) {
    return;
  }
  changes_.files.merge(retries);
  // A watch folder created (or created again) since the last listing has
  // no watch yet: it is listed whole, and watched from then on.
  for (const std::string& folder : folders) {
    const std::string top = withoutTrailingSlashes(folder);
    struct stat info {};
    if (!watcher_.watching(top) && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      changes_.folders.insert(top);
    }
  }
}

std::vector<FileFinder::Found> FileLister::under(const std::vector<std::string>& folders,
                                                 const FileFinder::Accept& accept) {
  if (changes_.fullListing) {
    return FileFinder::find(folders, accept, observer_);
  }
  if (changes_.files.empty() && changes_.folders.empty()) {
    return {};
  }
  return FileFinder::findChanged(folders, changes_.files, changes_.folders, accept, observer_);
}

std::vector<FileFinder::Found> FileLister::atRoots(const std::vector<std::string>& roots,
                                                   const std::string& fileName,
                                                   const FileFinder::Accept& accept, bool all) {
  if (!all && !changes_.fullListing && changes_.files.empty() && unwatchedRoots_.empty()) {
    return {}; // an idle poll
  }
  std::set<std::string> probed;
  if (all || changes_.fullListing) {
    probed.insert(roots.begin(), roots.end());
  } else {
    const std::set<std::string> known(roots.begin(), roots.end());
    for (const std::string& file : changes_.files) {
      const std::size_t slash = file.rfind('/');
      if (slash != std::string::npos && file.compare(slash + 1, std::string::npos, fileName) == 0 &&
          known.count(file.substr(0, slash)) > 0) {
        probed.insert(file.substr(0, slash));
      }
    }
    for (const std::string& root : unwatchedRoots_) {
      if (known.count(root) > 0) {
        probed.insert(root);
      }
    }
  }
  if (probed.empty()) {
    return {};
  }
  // Watched before they are looked into: a history written in between is
  // either found now or reported by the watch.
  for (const std::string& root : probed) {
    watcher_.watch(withoutTrailingSlashes(root), ChangeWatcher::Kind::kProjectRoot);
  }
  const std::vector<std::string> list(probed.begin(), probed.end());
  std::vector<FileFinder::Found> found = FileFinder::findAtRoots(list, fileName, accept);
  // A folder that holds a history but cannot be watched is looked into at
  // every poll, as before; one without is only looked into at full listings.
  std::set<std::string> holding;
  for (const FileFinder::Found& f : found) {
    holding.insert(f.path.substr(0, f.path.rfind('/')));
  }
  for (const std::string& root : probed) {
    const std::string folder = withoutTrailingSlashes(root);
    if (!watcher_.watching(folder) && holding.count(folder) > 0) {
      unwatchedRoots_.insert(root);
    } else {
      unwatchedRoots_.erase(root);
    }
  }
  return found;
}

void FileLister::retry(const std::string& path) {
  if (retries_.size() < ChangeWatcher::kMaxChanges) {
    retries_.insert(path);
  } else {
    listAllNextTime();
  }
}

void FileLister::passed(const std::string& path, const char* what) {
  if (reported_.size() >= kMaxRemembered) {
    if (reported_.count(path) == 0 && !quietened_) {
      quietened_ = true;
      util::Logger::info("collectors: " + std::to_string(kMaxRemembered) +
                         " entries passed over were logged; further ones are not");
    }
    return;
  }
  if (reported_.insert(path).second) {
    util::Logger::info("collectors: not reading " + path + ": " + what);
  }
}

} // namespace manager::collectors
