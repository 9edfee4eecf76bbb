#pragma once

#include "manager/collectors/change_watcher.h"
#include "manager/collectors/file_finder.h"

#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace manager::collectors {

// Lists, poll after poll, the files the collectors may have to read: every
// file at a full listing, and in between only what the ChangeWatcher saw
// change (the rest is as the last poll left it). The watch folders that are
// not watched (missing at the last listing, or removed since) are looked at
// on every poll, so a folder that appears later is read at once.
//
// Entries a listing passes over on purpose (FIFOs, devices, sockets,
// symbolic links, folders too deep) are logged once per path, for the
// first kMaxRemembered paths.
class FileLister final {
public:
  static constexpr std::size_t kMaxRemembered = 4096;

  explicit FileLister(
      std::chrono::milliseconds fullListingEvery = ChangeWatcher::kFullListingEvery);

  // Starts a poll over every collector's `folders`.
  void beginPoll(const std::vector<std::string>& folders);
  [[nodiscard]] bool fullListing() const { return changes_.fullListing; }
  // Lists `path` again at the next poll (it could not be read this time).
  void retry(const std::string& path);
  // Lists everything at the next poll (this one did not get to the end).
  void listAllNextTime() { watcher_.listAllNextTime(); }

  // The files under `folders` that `accept` takes (all, or those changed).
  [[nodiscard]] std::vector<FileFinder::Found> under(const std::vector<std::string>& folders,
                                                     const FileFinder::Accept& accept);
  // `fileName` directly in project folders `roots` (see FileFinder::findAtRoots):
  // in every one at a full listing or when `all`, else in those where it
  // changed, and in those that cannot be watched but held it last time.
  [[nodiscard]] std::vector<FileFinder::Found> atRoots(const std::vector<std::string>& roots,
                                                       const std::string& fileName,
                                                       const FileFinder::Accept& accept, bool all);

private:
  void passed(const std::string& path, const char* what);

  ChangeWatcher watcher_;
  ChangeWatcher::Changes changes_;
  FileFinder::Observer observer_;
  std::set<std::string> retries_;        // files to list again at the next poll
  std::set<std::string> unwatchedRoots_; // held the file, cannot be watched
  std::set<std::string> reported_;       // passed entries logged
  bool quietened_ = false;               // too many of them: no more are logged
};

} // namespace manager::collectors
