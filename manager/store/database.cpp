#include "manager/store/database.h"

#include "manager/store/schema.h"

#include <SQLiteCpp/Database.h>

namespace manager::store {

namespace {
constexpr int kBusyTimeoutMs = 5000;
constexpr std::size_t kMaxIdleReaders = 8;
} // namespace

Database::Database(std::string path) : path_(std::move(path)) {
  writer_ = openConnection(true);
  Schema::migrate(*writer_);
}

Database::~Database() {
  const std::lock_guard poolLock(poolMutex_);
  readers_.clear();
  const std::lock_guard writerLock(writerMutex_);
  if (writer_) {
    // Folds the write-ahead log back into the main file, so a stopped manager
    // leaves one complete database file behind.
    try {
      writer_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
      // Closing still succeeds; SQLite replays the log on the next open.
    }
    writer_.reset();
  }
}

std::unique_ptr<SQLite::Database> Database::openConnection(bool writer) const {
  const int flags = writer ? SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX
                           : SQLite::OPEN_READONLY | SQLite::OPEN_FULLMUTEX;
  auto db = std::make_unique<SQLite::Database>(path_, flags, kBusyTimeoutMs);
  if (writer) {
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
  }
  db->exec("PRAGMA foreign_keys = ON");
  return db;
}

void Database::write(const std::function<void(SQLite::Database&)>& work) {
  const std::lock_guard lock(writerMutex_);
  work(*writer_);
}

void Database::read(const std::function<void(SQLite::Database&)>& work) {
  std::unique_ptr<SQLite::Database> connection;
  {
    const std::lock_guard lock(poolMutex_);
    if (!readers_.empty()) {
      connection = std::move(readers_.back());
      readers_.pop_back();
    }
  }
  if (!connection) {
    connection = openConnection(false);
  }
  work(*connection);
  const std::lock_guard lock(poolMutex_);
  if (readers_.size() < kMaxIdleReaders) {
    readers_.push_back(std::move(connection));
  }
}

} // namespace manager::store
