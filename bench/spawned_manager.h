/*
 * Runs the manager binary as a separate process, for benchmarks that measure it over HTTP and
 * through /proc. The constructor makes a temporary folder, picks a loopback port and runs the
 * binary's seed command to completion. It then starts the binary headless and polls its health
 * endpoint for up to 30 seconds before reading the admin token; any failure prints a message and
 * exits the benchmark. Both processes append to one log in the folder, and the destructor sends
 * SIGTERM, reaps the process and deletes the folder.
 */
#pragma once

// A seeded manager process for the benchmarks that measure it from outside:
// started on a free loopback port in a temporary folder (a throw-away HOME,
// so no collector reads this machine's logs), stopped and removed at the end.

#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace bench_manager {

// Binds a loopback socket to port 0, asks getsockname which port the system assigned, then closes
// the socket so that the manager can take that port.
inline int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Runs `binary` with `args` and this environment plus `env`, less any
// QUILLMARK_ setting of the caller's shell (only what the benchmark sets may
// change what it measures); its output goes to `logPath`. -1 when it cannot
// be started.
inline pid_t spawn(const std::string& binary, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& logPath) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // An inherited entry is dropped when env sets the same name (the text before the first '=') or
    // when it starts with QUILLMARK_. With env holding HOME, the entries HOME=/root and
    // QUILLMARK_PORT=9 go and PATH=/usr/bin stays.
    if (env.count(entry.substr(0, entry.find('='))) == 0 && entry.rfind("QUILLMARK_", 0) != 0) {
      envStrings.push_back(entry);
    }
  }
  for (const auto& [k, v] : env) {
    envStrings.push_back(k + "=" + v);
  }
  // argv[0] is the binary itself, and posix_spawn takes it as a path without searching PATH.
  std::vector<std::string> argStrings{binary};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  // These point into argStrings and envStrings, which live until the function returns.
  std::vector<char*> argv, envp;
  for (auto& a : argStrings) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  for (auto& e : envStrings) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is opened on the log for appending, then standard error is made a copy of it,
  // so both streams land in one file.
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

class SpawnedManager final {
public:
  SpawnedManager(const std::string& binary, long tasks) {
    using namespace std::chrono_literals;
    std::string pattern = (std::filesystem::temp_directory_path() / "qlm-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      fail("cannot create a temporary folder");
    }
    dir_ = pattern;
    port_ = freePort();
    const std::map<std::string, std::string> env{{"HOME", dir_},
                                                 {"XDG_CONFIG_HOME", dir_},
                                                 {"XDG_STATE_HOME", dir_},
                                                 {"QUILLMARK_DATA_DIR", dir_ + "/data"},
                                                 {"QUILLMARK_PORT", std::to_string(port_)}};
    const std::string log = dir_ + "/manager.log";
    const pid_t seed =
        spawn(binary, {"seed", "--tasks", std::to_string(tasks), "--days", "30"}, env, log);
    int status = 0;
    // Seeding must finish and exit with 0; a failed spawn, a signal or any other status ends the
    // benchmark.
    if (seed < 0 || waitpid(seed, &status, 0) != seed || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      fail("seeding failed (see " + log + ")");
    }
    pid_ = spawn(binary, {"--headless"}, env, log);
    // Until the deadline, each probe gives up connecting after 1 s and the next one follows 50 ms
    // later.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    httplib::Client probe("127.0.0.1", port_);
    probe.set_connection_timeout(1);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto res = probe.Get("/api/v1/health"); res && res->status == 200) {
        // The token is read only once health has answered 200; getline takes its first line
        // without the newline.
        std::ifstream in(dir_ + "/data/admin-token");
        std::getline(in, token_);
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    fail("the manager never answered (see " + log + ")");
  }
  // Only a started manager is signalled and reaped; removal errors are ignored, so the destructor
  // cannot throw.
  ~SpawnedManager() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  SpawnedManager(const SpawnedManager&) = delete;
  SpawnedManager& operator=(const SpawnedManager&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] const std::string& token() const { return token_; }

  // A client with the admin token, giving up on an answer after `readSeconds`.
  [[nodiscard]] std::unique_ptr<httplib::Client> client(bool keepAlive,
                                                        int readSeconds = 30) const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client->set_bearer_token_auth(token_);
    client->set_connection_timeout(3);
    client->set_read_timeout(readSeconds);
    client->set_keep_alive(keepAlive);
    client->set_tcp_nodelay(true);
    return client;
  }

  // VmRSS and VmHWM (the peak) of the manager, in MiB.
  [[nodiscard]] std::pair<double, double> memoryMiB() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    double rss = 0, peak = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("VmRSS:", 0) == 0) {
        rss = std::atof(line.c_str() + 6) / 1024.0;
      } else if (line.rfind("VmHWM:", 0) == 0) {
        peak = std::atof(line.c_str() + 6) / 1024.0;
      }
    }
    return {rss, peak};
  }

private:
  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
  }

  std::string dir_;
  std::string token_;
  pid_t pid_ = -1;
  int port_ = -1;
};

} // namespace bench_manager
