/*
 * Test helpers: free ports, file reading, trimming, polling, temporary folders, and an API server
 * run inside the test process. RunningServer builds settings from a fixed lookup, opens a store
 * that is either an SQLite file in its temporary data directory or a fresh PostgreSQL database,
 * loads or creates the admin token, binds, and serves on its own thread until destroyed.
 */
#include "test_env.h"

#include "manager/util/logger.h"
#include "postgres_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace manager_test {

// Binding port 0 on loopback lets the kernel choose the port, which getsockname then reads back
// before the socket is closed.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

bool onPostgres() {
  const char* store = std::getenv("QUILLMARK_TEST_STORE");
  // An unset variable, or any value other than "postgres", means SQLite.
  return store != nullptr && std::string(store) == "postgres";
}

std::string storeLocation(const std::string& sqlitePath) {
  return onPostgres() ? PostgresServer::shared().freshDatabase() : sqlitePath;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // One last check after the deadline, so a condition that became true during the final 200 ms
  // sleep still counts; a zero limit makes exactly this one call.
  return done();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qlm-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so `pattern` then holds the created path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

RunningServer::RunningServer() : dataDir_(dir_.path() + "/data") {
  manager::util::Logger::setQuiet(true);
  std::filesystem::create_directories(dataDir_);
  settings_ = manager::config::Settings::fromEnvironment(
      [this](const std::string& name) -> std::optional<std::string> {
        if (name == "QUILLMARK_DATA_DIR") {
          return dataDir_;
        }
        if (name == "QUILLMARK_CLAUDE_PATHS") {
          return "/tmp/claude-a;/tmp/claude-b";
        }
        return std::nullopt;
      });
  db_ = std::make_unique<manager::store::Database>(storeLocation(settings_.dbPath));
  token_ = manager::security::AdminToken::loadOrCreate(dataDir_);
  server_ = std::make_unique<manager::http::ApiServer>(*db_, *token_, settings_);
  // Port 0 asks for any free port; bind returns the port it got.
  port_ = server_->bind("127.0.0.1", 0);
  if (port_ <= 0) {
    throw std::runtime_error("cannot bind a test port");
  }
  thread_ = std::thread([this] { server_->run(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The result of this wait is not checked, so construction returns after at most 5 s either way.
  while (!server_->isRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

RunningServer::~RunningServer() {
  while (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::unique_ptr<httplib::Client> RunningServer::client(bool withToken) const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  // These timeouts are in seconds.
  client->set_connection_timeout(5);
  client->set_read_timeout(10);
  if (withToken) {
    client->set_bearer_token_auth(token_->secret());
  }
  return client;
}

} // namespace manager_test
