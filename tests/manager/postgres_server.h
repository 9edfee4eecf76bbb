#pragma once

#include <string>

namespace manager_test {

// The throw-away PostgreSQL server of a test run (scripts/postgres-scratch):
// the one CTest starts for the whole run, named by the file in
// QUILLMARK_TEST_POSTGRES_FILE, or else one started at the first call and
// stopped when this process ends. Each test asks for a database of its own.
class PostgresServer final {
public:
  // Throws when no server can be started (scripts/bootstrap installs
  // PostgreSQL), with the reason.
  [[nodiscard]] static PostgresServer& shared();

  // The URL of a new, empty database that no other caller gets.
  [[nodiscard]] std::string freshDatabase();

  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

private:
  PostgresServer();

  std::string serverUrl_; // postgresql://user:password@host:port
  std::string ownFolder_; // set when this process started the server
  int databases_ = 0;
};

} // namespace manager_test
