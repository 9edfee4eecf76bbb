#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace manager::sql {
class Connection;
class SqliteConnection;
} // namespace manager::sql

namespace manager::pricing {
class Pricer;
}

namespace manager::store {

class Checkpointer;

// The manager's SQLite store in WAL mode: one writer connection, used under a
// lock, and a small pool of reader connections for the HTTP workers.
class Database final {
public:
  // Opens (creating when needed) and migrates the database; requests written
  // through it are priced by `pricer` (the built-in prices when null). Throws
  // on failure.
  explicit Database(std::string path, std::shared_ptr<const pricing::Pricer> pricer = nullptr);
  // Opens an existing database for reading only: no writer, no migration, so
  // a second process can read while the manager writes (WAL). Throws when the
  // file is missing or its schema is not the one this manager reads.
  [[nodiscard]] static std::unique_ptr<Database> openReadOnly(std::string path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `work` with the writer connection, one writer at a time; throws on a
  // read-only store.
  void write(const std::function<void(sql::Connection&)>& work);

  // Runs `work` with a reader connection from the pool.
  void read(const std::function<void(sql::Connection&)>& work);

  // Moves on after every write() of this process (answers read from the
  // store may be kept until it does).
  [[nodiscard]] std::uint64_t generation() const { return generation_.load(); }

  // What folds the write-ahead log into the file; null when read-only.
  [[nodiscard]] const Checkpointer* checkpointer() const { return checkpointer_.get(); }

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const pricing::Pricer& pricer() const { return *pricer_; }

private:
  struct ReadOnly {};
  Database(std::string path, ReadOnly);
  [[nodiscard]] std::unique_ptr<sql::SqliteConnection> openConnection(bool writer) const;

  std::string path_;
  // Before the writer: its SQL functions use the pricer until it closes.
  std::shared_ptr<const pricing::Pricer> pricer_;
  std::mutex writerMutex_;
  std::atomic<std::uint64_t> generation_{0};
  std::unique_ptr<sql::SqliteConnection> writer_;
  std::unique_ptr<Checkpointer> checkpointer_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<sql::SqliteConnection>> readers_;
};

} // namespace manager::store
