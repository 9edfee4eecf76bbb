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
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `work` with the writer connection, one writer at a time.
  void write(const std::function<void(SQLite::Database&)>& work);

  // Runs `work` with a reader connection from the pool.
  void read(const std::function<void(SQLite::Database&)>& work);

  [[nodiscard]] const std::string& path() const { return path_; }

private:
  [[nodiscard]] std::unique_ptr<SQLite::Database> openConnection(bool writer) const;

  std::string path_;
  std::mutex writerMutex_;
  std::unique_ptr<SQLite::Database> writer_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<SQLite::Database>> readers_;
};

} // namespace manager::store
