#pragma once

#include "manager/sql/engine.h"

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

// The manager's store: an SQLite file in WAL mode (the default), or a
// database on a PostgreSQL server that several managers may share. One
// writer connection, used under a lock, and a small pool of reader
// connections for the HTTP workers.
class Database final {
public:
  // `location`: the SQLite file's path, or a postgresql:// (or postgres://)
  // URL. Opens (creating when needed) and migrates the database; requests
  // written through it are priced by `pricer` (the built-in prices when
  // null). Throws on failure.
  explicit Database(std::string location, std::shared_ptr<const pricing::Pricer> pricer = nullptr);
  // Opens an existing database for reading only: no writer, no migration, so
  // a second process can read while the manager writes. Throws when it is
  // missing or its schema is not the one this manager reads.
  [[nodiscard]] static std::unique_ptr<Database> openReadOnly(std::string location);
  // `location` as it may be shown or logged: a URL without the password of
  // its user and without the query parameters that hold or name a secret
  // (password, sslpassword, passfile).
  [[nodiscard]] static std::string displayed(const std::string& location);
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

  [[nodiscard]] sql::Engine engine() const { return engine_; }

  // What folds SQLite's write-ahead log into the file; null when read-only
  // or on PostgreSQL.
  [[nodiscard]] const Checkpointer* checkpointer() const { return checkpointer_.get(); }

  [[nodiscard]] const std::string& location() const { return location_; }
  [[nodiscard]] const pricing::Pricer& pricer() const { return *pricer_; }

private:
  struct ReadOnly {};
  Database(std::string location, ReadOnly);
  [[nodiscard]] std::unique_ptr<sql::Connection> openConnection(bool writer) const;
  [[nodiscard]] std::unique_ptr<sql::SqliteConnection> openSqlite(bool writer) const;

  std::string location_;
  sql::Engine engine_;
  // Before the writer: its SQL functions use the pricer until it closes.
  std::shared_ptr<const pricing::Pricer> pricer_;
  std::mutex writerMutex_;
  std::atomic<std::uint64_t> generation_{0};
  std::unique_ptr<sql::Connection> writer_;
  std::unique_ptr<Checkpointer> checkpointer_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<sql::Connection>> readers_;
};

} // namespace manager::store
