#include "manager/store/checkpointer.h"

#include "manager/util/logger.h"

#include <sqlite3.h>

namespace manager::store {

Checkpointer::Checkpointer(std::string path)
    : path_(std::move(path)), thread_([this] { loop(); }) {}

Checkpointer::~Checkpointer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Checkpointer::attach(sqlite3* writer) {
  // Replaces SQLite's automatic checkpoint, which is a hook of the same kind.
  sqlite3_wal_hook(writer, &Checkpointer::onCommit, this);
}

int Checkpointer::completed() const {
  const std::lock_guard lock(mutex_);
  return completed_;
}

int Checkpointer::onCommit(void* self, sqlite3* db, const char* schema, int frames) {
  if (frames >= kBackstopFrames) {
    // Far behind (readers kept old pages in use, or the disk is slow): fold
    // what can be folded now, as SQLite's own automatic checkpoint would.
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (frames >= kWakeFrames) {
    auto* checkpointer = static_cast<Checkpointer*>(self);
    {
      const std::lock_guard lock(checkpointer->mutex_);
      checkpointer->due_ = true;
    }
    checkpointer->wake_.notify_one();
  }
  return SQLITE_OK;
}

void Checkpointer::loop() {
  sqlite3* db = nullptr;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return due_ || stopping_; });
    if (stopping_) {
      break;
    }
    due_ = false;
    lock.unlock();
    if (db == nullptr &&
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
      util::Logger::error("cannot open the store to fold its log: " +
                          std::string(db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
      sqlite3_close(db);
      db = nullptr;
    } else if (db != nullptr && sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr,
                                             nullptr, nullptr) != SQLITE_OK) {
      // A connection learns that the store keeps a log only once it read it.
      sqlite3_close(db);
      db = nullptr;
    }
    int logFrames = 0;
    int copied = 0;
    const int rc = db == nullptr ? SQLITE_CANTOPEN
                                 : sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                             &logFrames, &copied);
    lock.lock();
    if (rc == SQLITE_OK && logFrames > 0 && copied == logFrames) {
      ++completed_;
    }
  }
  lock.unlock();
  sqlite3_close(db);
}

} // namespace manager::store
