#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace manager::store {

// The manager's SQLite store in WAL mode: one writer connection, used under a
// lock, and a small pool of reader connections for the HTTP workers.
class Database final {
public:
  // Opens (creating when needed) and migrates the database. Throws on failure.
  explicit Database(std::string path);
  // Opens an existing database for reading only: no writer, no migration, so
  // a second process can read while the manager writes (WAL). Throws when the
  // file is missing or its schema is not the one this manager reads.
  [[nodiscard]] static std::unique_ptr<Database> openReadOnly(std::string path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `work` with the writer connection, one writer at a time; throws on a
  // read-only store.
  void write(const std::function<void(SQLite::Database&)>& work);

  // Runs `work` with a reader connection from the pool.
  void read(const std::function<void(SQLite::Database&)>& work);

  [[nodiscard]] const std::string& path() const { return path_; }

private:
  struct ReadOnly {};
  Database(std::string path, ReadOnly);
  [[nodiscard]] std::unique_ptr<SQLite::Database> openConnection(bool writer) const;

  std::string path_;
  std::mutex writerMutex_;
  std::unique_ptr<SQLite::Database> writer_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<SQLite::Database>> readers_;
};

} // namespace manager::store
