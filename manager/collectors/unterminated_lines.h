#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace manager::collectors {

// How far the search for the end of an over-long line went, per file, while
// that end is not written yet: the next poll goes on from there instead of
// reading the whole line again (a line of hundreds of megabytes without a
// newline would otherwise cost seconds of CPU at every poll, forever).
// Remembered for the life of the collectors; a restart searches once more.
class UnterminatedLines final {
public:
  // Where the search stopped for the line starting at `lineStart`, if known.
  [[nodiscard]] std::optional<std::int64_t> searchedTo(const std::string& path,
                                                       std::int64_t lineStart) const {
    const std::lock_guard lock(mutex_);
    const auto it = lines_.find(path);
    if (it == lines_.end() || it->second.lineStart != lineStart) {
      return std::nullopt;
    }
    return it->second.searchedTo;
  }
  void remember(const std::string& path, std::int64_t lineStart, std::int64_t searchedTo) {
    const std::lock_guard lock(mutex_);
    if (lines_.size() >= kMaxFiles && lines_.count(path) == 0) {
      lines_.clear(); // a memo, not a record: searching again is only slower
    }
    lines_[path] = {lineStart, searchedTo};
  }
  void forget(const std::string& path) {
    const std::lock_guard lock(mutex_);
    lines_.erase(path);
  }

private:
  static constexpr std::size_t kMaxFiles = 1024;
  struct Search {
    std::int64_t lineStart = 0;
    std::int64_t searchedTo = 0;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Search> lines_;
};

} // namespace manager::collectors
