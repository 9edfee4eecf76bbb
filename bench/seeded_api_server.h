/*
 * Runs the manager's API server inside the benchmark process. The constructor settles a folder,
 * opens the store, seeds it only when no existing store was given, and builds the admin token from
 * that folder. It then binds a port the system chooses and serves on a thread of its own. The
 * destructor stops, joins and releases in reverse order, deleting the folder only when it was
 * temporary, and client() dials the bound port with the token.
 */
#pragma once

// The real API server in the benchmark's process, on 127.0.0.1 and a free
// port, over a temporary database seeded with demo tasks (over 30 days unless
// told otherwise), or over the store of an existing data folder (kept).

#include "manager/config/settings.h"
#include "manager/http/api_server.h"
#include "manager/security/admin_token.h"
#include "manager/seed/demo_seeder.h"
#include "manager/store/database.h"
#include "manager/util/logger.h"
#include "manager/util/timestamps.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

class SeededApiServer final {
public:
  // tasks and days matter only when seeding; a non-empty dataDir or databaseUrl means the existing
  // store is served as it is.
  struct Options {
    std::int64_t tasks = 10'000;
    std::int64_t days = 30;
    std::string dataDir; // an existing store to serve instead of seeding one
    std::string databaseUrl; // or an existing PostgreSQL store
  };

  explicit SeededApiServer(std::int64_t tasks) : SeededApiServer(Options{tasks, 30, {}, {}}) {}

  explicit SeededApiServer(const Options& given)
      : dir_(given.dataDir.empty() ? makeTempDir() : given.dataDir),
        keep_(!given.dataDir.empty() || !given.databaseUrl.empty()) {
    manager::util::Logger::setQuiet(true);
    // The lookup answers only QUILLMARK_DATA_DIR, with dir_; every other name reads as unset.
    const auto settings = manager::config::Settings::fromEnvironment(
        [this](const std::string& name) -> std::optional<std::string> {
          if (name == "QUILLMARK_DATA_DIR") {
            return dir_;
          }
          return std::nullopt;
        });
    db_ = std::make_unique<manager::store::Database>(
        given.databaseUrl.empty() ? settings.dbPath : given.databaseUrl);
    if (!keep_) {
      manager::seed::SeedOptions options;
      options.tasks = given.tasks;
      options.days = given.days;
      // The seeded history ends at this moment and reaches `days` back from it.
      options.untilMs = manager::util::Timestamps::nowMs();
      const auto seedStart = std::chrono::steady_clock::now();
      const auto report = manager::seed::DemoSeeder(options).run(*db_);
      std::printf(
          "seeded %lld tasks, %lld events in %.1f s\n", static_cast<long long>(report.tasks),
          static_cast<long long>(report.events),
          std::chrono::duration<double>(std::chrono::steady_clock::now() - seedStart).count());
    }
    token_.emplace(manager::security::AdminToken::loadOrCreate(dir_));
    server_ = std::make_unique<manager::http::ApiServer>(*db_, *token_, settings);
    // Port 0 lets the system choose; bind returns the port that client() later dials.
    port_ = server_->bind("127.0.0.1", 0);
    serving_ = std::thread([this] { server_->run(); });
    // Polls every millisecond so that no request reaches the server before run() has started
    // serving.
    while (!server_->isRunning()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The thread is joined before the server is destroyed, and the server goes before the store and
  // token it was built on.
  ~SeededApiServer() {
    server_->stop();
    serving_.join();
    server_.reset();
    db_.reset();
    if (!keep_) {
      std::filesystem::remove_all(dir_);
    }
  }
  SeededApiServer(const SeededApiServer&) = delete;
  SeededApiServer& operator=(const SeededApiServer&) = delete;

  // A kept-alive client with the bearer token set.
  [[nodiscard]] std::unique_ptr<httplib::Client> client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client->set_bearer_token_auth(token_->secret());
    client->set_read_timeout(60);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    return client;
  }

private:
  // mkdtemp replaces XXXXXX in the string's own buffer with a unique name and creates that folder.
  static std::string makeTempDir() {
    std::string dir = (std::filesystem::temp_directory_path() / "qlm-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary folder");
    }
    return dir;
  }

  std::string dir_;
  bool keep_ = false;
  std::unique_ptr<manager::store::Database> db_;
  std::optional<manager::security::AdminToken> token_;
  std::unique_ptr<manager::http::ApiServer> server_;
  std::thread serving_;
  int port_ = -1;
};
