#include "manager/store/database.h"

#include "manager/pricing/pricer.h"
#include "manager/sql/connection.h"
#include "manager/sql/postgres_connection.h"
#include "manager/sql/sqlite_connection.h"
#include "manager/sql/statement.h"
#include "manager/store/checkpointer.h"
#include "manager/store/cost_function.h"
#include "manager/store/postgres_schema.h"
#include "manager/store/schema.h"
#include "manager/util/timestamps.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace manager::store {

namespace {
constexpr int kBusyTimeoutMs = 5000;
constexpr std::size_t kMaxIdleReaders = 8;
constexpr std::int64_t kReaderMapBytes = std::int64_t{1} << 30;
// The writer's page cache, in KiB (SQLite's default is 2 MiB). Ingestion
// inserts into several indexes at scattered places; with the default cache
// most of those pages are read and written again at every transaction. The
// cache stays as large as it grew for as long as the manager runs: 40 MiB
// ingests as fast as 64 did (with transactions of 48 MB of logs) and keeps
// 23 MB less.
constexpr int kWriterCacheKiB = 40 * 1024;

// The store holds every task's text: readable by its owner only. SQLite gives
// the -wal and -shm files the database file's permissions, so creating that
// one private is enough for a new store; an older one is tightened.
void makePrivate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) {
    ::close(fd);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path + suffix;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && info.st_uid == ::geteuid() &&
        (info.st_mode & 0077) != 0) {
      ::chmod(file.c_str(), info.st_mode & 0700);
    }
  }
}
} // namespace

std::string Database::displayed(const std::string& location) {
  if (!sql::isPostgresUrl(location)) {
    return location;
  }
  // postgresql://user:password@host/db?sslmode=x&password=y
  //   -> postgresql://user@host/db?sslmode=x
  const std::size_t scheme = location.find("://") + 3;
  const std::size_t queryAt = location.find('?', scheme);
  std::string base = location.substr(0, queryAt);
  // The last '@': a password may hold a '/' or an '@' that was not encoded.
  const std::size_t at = base.rfind('@');
  if (at != std::string::npos && at >= scheme) {
    const std::size_t colon = base.find(':', scheme);
    if (colon != std::string::npos && colon < at) {
      base.erase(colon, at - colon);
    }
  }
  if (queryAt == std::string::npos) {
    return base;
  }
  // Query parameters that carry a secret, or name where one is kept.
  constexpr std::string_view kSecretKeys[] = {"password", "sslpassword", "passfile"};
  std::string query;
  const std::string_view all = std::string_view(location).substr(queryAt + 1);
  for (std::size_t begin = 0; begin <= all.size();) {
    const std::size_t amp = std::min(all.find('&', begin), all.size());
    const std::string_view pair = all.substr(begin, amp - begin);
    std::string key(pair.substr(0, pair.find('=')));
    for (char& c : key) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const bool secret =
        std::find(std::begin(kSecretKeys), std::end(kSecretKeys), key) != std::end(kSecretKeys);
    if (!pair.empty() && !secret) {
      query += query.empty() ? "?" : "&";
      query += pair;
    }
    begin = amp + 1;
  }
  return base + query;
}

Database::Database(std::string location, std::shared_ptr<const pricing::Pricer> pricer)
    : location_(std::move(location)),
      engine_(sql::isPostgresUrl(location_) ? sql::Engine::Postgres : sql::Engine::Sqlite),
      pricer_(pricer ? std::move(pricer) : pricing::Pricer::builtIn()) {
  if (engine_ == sql::Engine::Postgres) {
    writer_ = openConnection(true);
    PostgresSchema::migrate(*writer_);
    PostgresSchema::prepareMonths(*writer_, util::Timestamps::nowMs());
    return;
  }
  makePrivate(location_);
  auto writer = openSqlite(true);
  CostFunction::install(*writer, *pricer_);
  Schema::migrate(*writer);
  checkpointer_ = std::make_unique<Checkpointer>(location_);
  checkpointer_->attach(writer->database().getHandle());
  writer_ = std::move(writer);
}

Database::Database(std::string location, ReadOnly)
    : location_(std::move(location)),
      engine_(sql::isPostgresUrl(location_) ? sql::Engine::Postgres : sql::Engine::Sqlite),
      pricer_(pricing::Pricer::builtIn()) {}

std::unique_ptr<Database> Database::openReadOnly(std::string location) {
  std::error_code error;
  if (!sql::isPostgresUrl(location) && !std::filesystem::is_regular_file(location, error)) {
    throw std::runtime_error("no database at " + location);
  }
  std::unique_ptr<Database> db(new Database(std::move(location), ReadOnly{}));
  const bool server = db->engine() == sql::Engine::Postgres;
  db->read([server](sql::Connection& connection) {
    const int version = server ? PostgresSchema::version(connection)
                               : connection.execAndGet("PRAGMA user_version").getInt();
    const int current = server ? PostgresSchema::kCurrentVersion : Schema::kCurrentVersion;
    if (version != current) {
      // An older store is upgraded by the manager when it starts; a newer one
      // belongs to a newer manager. Either way this one cannot read it.
      throw std::runtime_error("the database has schema version " + std::to_string(version) +
                               ", this manager reads version " + std::to_string(current) +
                               " (start the manager once to upgrade it)");
    }
  });
  return db;
}

Database::~Database() {
  const std::lock_guard poolLock(poolMutex_);
  readers_.clear();
  const std::lock_guard writerLock(writerMutex_);
  checkpointer_.reset();
  if (writer_ && engine_ == sql::Engine::Sqlite) {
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

std::unique_ptr<sql::Connection> Database::openConnection(bool writer) const {
  if (engine_ == sql::Engine::Postgres) {
    return std::make_unique<sql::PostgresConnection>(location_);
  }
  return openSqlite(writer);
}

std::unique_ptr<sql::SqliteConnection> Database::openSqlite(bool writer) const {
  // SQLite counts every allocation under one process-wide mutex unless told
  // not to, which makes concurrent readers queue for it; the setting only
  // takes before the library's first use, so once, before the first open.
  static std::once_flag noMemoryStatistics;
  std::call_once(noMemoryStatistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  // Neither kind needs a mutex of SQLite's own, which the writer would take
  // and release for every bind, step and column of an ingestion: a reader is
  // used by one thread at a time (taken from the pool, its statements made
  // and finished inside read()), and the writer only inside write(), under
  // writerMutex_ (statements kept between writes are only used inside one).
  const int flags = writer ? SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX
                           : SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX;
  auto db = std::make_unique<SQLite::Database>(location_, flags, kBusyTimeoutMs);
  if (writer) {
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
    db->exec("PRAGMA cache_size = -" + std::to_string(kWriterCacheKiB));
  } else {
    // Readers map the file rather than copy pages into each connection's own
    // small cache with a system call per page: the answers read the same
    // aggregate pages again and again, and the mapping shares them.
    db->exec("PRAGMA mmap_size = " + std::to_string(kReaderMapBytes));
  }
  db->exec("PRAGMA foreign_keys = ON");
  return std::make_unique<sql::SqliteConnection>(std::move(db));
}

void Database::write(const std::function<void(sql::Connection&)>& work) {
  const std::lock_guard lock(writerMutex_);
  if (!writer_) {
    throw std::logic_error("the database was opened read-only");
  }
  // Moved on whether the work commits or not: a kept answer is dropped too
  // often, never kept too long.
  struct Bump {
    std::atomic<std::uint64_t>& generation;
    ~Bump() { ++generation; }
  } bump{generation_};
  work(*writer_);
}

void Database::read(const std::function<void(sql::Connection&)>& work) {
  std::unique_ptr<sql::Connection> connection;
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
