#include "postgres_server.h"

#include "manager/sql/postgres_connection.h"
#include "test_env.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace manager_test {

PostgresServer& PostgresServer::shared() {
  static PostgresServer server;
  return server;
}

PostgresServer::PostgresServer() {
  if (const char* file = std::getenv("QUILLMARK_TEST_POSTGRES_FILE"); file && *file) {
    serverUrl_ = trimmed(readFile(file));
    if (serverUrl_.empty()) {
      throw std::runtime_error(std::string("no PostgreSQL server URL in ") + file);
    }
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "qlm-pg-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  ownFolder_ = pattern;
  const std::string command =
      std::string("'") + QUILLMARK_POSTGRES_SCRATCH + "' start '" + ownFolder_ + "' >/dev/null";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("could not start a PostgreSQL server: " + command);
  }
  serverUrl_ = trimmed(readFile(ownFolder_ + "/url"));
}

PostgresServer::~PostgresServer() {
  if (ownFolder_.empty()) {
    return;
  }
  const std::string command =
      std::string("'") + QUILLMARK_POSTGRES_SCRATCH + "' stop '" + ownFolder_ + "'";
  (void)std::system(command.c_str());
}

std::string PostgresServer::freshDatabase() {
  // Unique across the test processes that share one server.
  const std::string name =
      "test_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
  manager::sql::PostgresConnection admin(serverUrl_ + "/postgres");
  admin.exec("CREATE DATABASE " + name);
  return serverUrl_ + "/" + name;
}

} // namespace manager_test
