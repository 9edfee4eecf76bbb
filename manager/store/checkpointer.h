#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace manager::store {

// Folds the write-ahead log back into the database file on a thread of its
// own. SQLite would otherwise do it inside the commit that crosses its
// threshold, copying every page the log holds and syncing both files while
// the writer (and an ingestion waiting on it) stands still. Here the commit
// only appends to the log; this thread's connection copies the pages behind
// it (a passive checkpoint, which never blocks a writer or a reader), and the
// log starts over from its beginning at the next write once all of it was
// copied. Should this thread fall far behind, the commit folds the log itself
// as before, so the log stays bounded.
class Checkpointer final {
public:
  // Frames (pages) the log gathers before this thread is woken, and before
  // the commit folds the log itself.
  static constexpr int kWakeFrames = 1000;
  static constexpr int kBackstopFrames = 64'000;

  explicit Checkpointer(std::string path);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Takes over the log's upkeep from `writer`'s own automatic checkpoints.
  void attach(sqlite3* writer);

  // Passive checkpoints this thread ran to the end (for tests).
  [[nodiscard]] int completed() const;

private:
  static int onCommit(void* self, sqlite3* db, const char* schema, int frames);
  void loop();

  std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stopping_ = false;
  int completed_ = 0;
  std::thread thread_;
};

} // namespace manager::store
