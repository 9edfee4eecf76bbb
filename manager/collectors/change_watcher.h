#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace manager::collectors {

// Which entries of the collectors' folders changed since the last poll, so
// that an idle history is neither listed nor stat-ed at every poll.
//
// On Linux it uses inotify: a listing watches every folder it walks just
// before reading it, and each event names the file (or the folder created or
// moved in) that changed. A full listing is still due now and then as a
// safety net, and at once when the kernel dropped events (its queue
// overflowed), a watched folder moved, or a folder could not be watched for
// lack of watches; in the last case every poll lists everything until the
// next safety-net listing manages to watch them all. Where inotify is missing
// (other systems, for now), every poll is a full listing, as without it.
// macOS's FSEvents and Windows's ReadDirectoryChangesW would fit behind the
// same interface.
class ChangeWatcher final {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFullListingEvery{std::chrono::minutes(5)};
  // More changed files than this in one poll: a full listing is as cheap.
  static constexpr std::size_t kMaxChanges = 50000;

  struct Changes {
    bool fullListing = false;
    std::set<std::string> files;   // created, written, truncated, moved in or removed
    std::set<std::string> folders; // created or moved in since: to be listed whole
  };

  // What a watched folder is to the collectors: a watch folder from the
  // settings (which may be a symbolic link), a folder found under one
  // (never followed through a link), or a project folder named by a log
  // (ditto; one that cannot be watched is only probed at full listings,
  // and never forces one).
  enum class Kind { kWatchFolder, kSubfolder, kProjectRoot };

  explicit ChangeWatcher(std::chrono::milliseconds fullListingEvery = kFullListingEvery);
  ~ChangeWatcher();
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

  // What changed since the last call. A full listing forgets every watch
  // first: the listing watches each folder again before it reads it, so a
  // change made in between is either listed or reported next time.
  [[nodiscard]] Changes take(Clock::time_point now = Clock::now());
  // Watches `folder`'s own entries (not its subfolders'). False when it
  // cannot be watched (gone, unreadable, no watches left, no inotify).
  bool watch(const std::string& folder, Kind kind);
  [[nodiscard]] bool watching(const std::string& folder) const;
  // Makes the next take() a full listing (a poll that failed or stopped
  // half-way did not read all it was told of).
  void listAllNextTime() { lost_ = true; }
  // Whether the system reports changes (false: every poll lists everything).
  [[nodiscard]] bool active() const { return fd_ >= 0 && !exhausted_; }

private:
  void reopen();
  void readEvents(Changes& changes);

  std::chrono::milliseconds fullListingEvery_;
  int fd_ = -1;
  std::optional<Clock::time_point> lastFullListing_;
  bool lost_ = false;      // events were dropped or a watch went stale
  bool exhausted_ = false; // a folder could not be watched: list everything
  std::unordered_map<int, std::vector<std::string>> folders_; // by watch descriptor
  std::unordered_map<std::string, int> watches_;              // by folder
};

} // namespace manager::collectors
