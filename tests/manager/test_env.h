#pragma once

#include "manager/config/settings.h"
#include "manager/http/api_server.h"
#include "manager/security/admin_token.h"
#include "manager/store/database.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace manager_test {

// A TCP port on 127.0.0.1 that was free a moment ago.
[[nodiscard]] int freePort();

// The whole file as text; empty when it cannot be read.
[[nodiscard]] std::string readFile(const std::string& path);

// `text` without the line ends and spaces it ends with.
[[nodiscard]] std::string trimmed(std::string text);

// Asks `done` every 200 ms until it is true or `limit` has passed; its last
// answer.
[[nodiscard]] bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Where a test's store lives: `sqlitePath`, or a new database on the test
// run's PostgreSQL server when QUILLMARK_TEST_STORE is "postgres" (the
// suite runs the store-neutral tests once on each engine).
[[nodiscard]] std::string storeLocation(const std::string& sqlitePath);
// Whether this run's stores are PostgreSQL ones.
[[nodiscard]] bool onPostgres();

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

private:
  std::string path_;
};

// The real API server in this process, on 127.0.0.1 and a free port, over a
// database in a temporary data directory.
class RunningServer {
public:
  RunningServer();
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  [[nodiscard]] manager::store::Database& db() { return *db_; }
  [[nodiscard]] const std::string& token() const { return token_->secret(); }
  [[nodiscard]] const std::string& dataDir() const { return dataDir_; }
  [[nodiscard]] int port() const { return port_; }
  // A client with the bearer token set (or none when `withToken` is false).
  [[nodiscard]] std::unique_ptr<httplib::Client> client(bool withToken = true) const;

private:
  TempDir dir_;
  std::string dataDir_;
  manager::config::Settings settings_;
  std::unique_ptr<manager::store::Database> db_;
  std::optional<manager::security::AdminToken> token_;
  std::unique_ptr<manager::http::ApiServer> server_;
  std::thread thread_;
  int port_ = -1;
};

} // namespace manager_test
