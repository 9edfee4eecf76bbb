// The manager process under many clients, over loopback: requests per second
// and p50/p99 of /api/v1/dashboard, /api/v1/tasks and /api/v1/health with 1, 8
// and 64 clients, with and without kept-alive connections, and the manager's
// memory; then how fast health answers while 8, 64 and 500 connections sit
// idle or trickle a header byte at a time, and a dashboard request after 64
// clients asked for one and went away; last, how fast health answers while
// 64 MCP clients call retry_hotspots over all time on /mcp without pause.
//
//   build/bin/manager_load_bench [--manager PATH] [--tasks N] [--seconds S]
//                                [--health-requests K] [--mcp-clients M]
//                                [--phases load,slow,mcp]
//
// --manager runs another build of the manager (an older one, to compare);
// --phases runs only the phases named. Every phase is bounded: S seconds per
// load case (3 by default), K health requests per slow-client case and with
// the MCP clients (20), each given up after 3 s (30 s with the MCP clients,
// so that a slow answer is measured rather than counted as failed).

#include "latency.h"
#include "mcp_clients.h"
#include "spawned_manager.h"

#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench_latency::msSince;
using bench_latency::Percentiles;
using bench_latency::percentiles;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kHealthGiveUpSeconds = 3;
constexpr int kMcpHealthGiveUpSeconds = 30;

using ManagerProcess = bench_manager::SpawnedManager;

struct LoadResult {
  double perSecond = 0;
  Percentiles latency;
  long failed = 0;
};

LoadResult load(const ManagerProcess& manager, const std::string& path, int clients, bool keepAlive,
                double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<long> failed{0};
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const auto client = manager.client(keepAlive);
      while (!stop.load()) {
        const auto begin = Clock::now();
        auto res = client->Get(path);
        if (res && res->status == 200) {
          latencies[static_cast<std::size_t>(c)].push_back(msSince(begin));
        } else {
          ++failed;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) {
    t.join();
  }
  std::vector<double> all;
  for (const auto& l : latencies) {
    all.insert(all.end(), l.begin(), l.end());
  }
  const double elapsed = msSince(start) / 1000.0;
  return {static_cast<double>(all.size()) / elapsed, percentiles(all), failed.load()};
}

// A connection opened without blocking for long; -1 when the server did not
// take it within a second.
int openConnection(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if (::poll(&p, 1, 1000) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
      error != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// `count` connections that stay silent, or send one byte of a request head
// every `interval` (the head never ends).
class SlowClients final {
public:
  SlowClients(int port, int count, bool trickle, std::chrono::milliseconds interval) {
    for (int i = 0; i < count; ++i) {
      if (const int fd = openConnection(port); fd >= 0) {
        fds_.push_back(fd);
      }
    }
    if (trickle) {
      thread_ = std::thread([this, interval] {
        const std::string head = "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        std::size_t at = 0;
        while (!stop_.load()) {
          const char byte = at < head.size() ? head[at] : 'a';
          ++at;
          for (const int fd : fds_) {
            (void)::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          }
          for (auto waited = 0ms; waited < interval && !stop_.load(); waited += 10ms) {
            std::this_thread::sleep_for(10ms);
          }
        }
      });
    }
  }
  ~SlowClients() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    for (const int fd : fds_) {
      ::close(fd);
    }
  }
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;

  [[nodiscard]] std::size_t opened() const { return fds_.size(); }
  // How many of them the server has closed by now.
  [[nodiscard]] std::size_t closedByServer() const {
    std::size_t closed = 0;
    for (const int fd : fds_) {
      pollfd p{fd, POLLIN | POLLRDHUP, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        ++closed;
      }
    }
    return closed;
  }

private:
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// `requests` health requests, each on a new connection as a supervisor's
// first check would be, a quarter of a second apart.
std::pair<Percentiles, int> healthLatency(int port, int requests,
                                          int giveUpSeconds = kHealthGiveUpSeconds) {
  std::vector<double> millis;
  int failed = 0;
  for (int i = 0; i < requests; ++i) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(giveUpSeconds);
    client.set_read_timeout(giveUpSeconds);
    const auto begin = Clock::now();
    auto res = client.Get("/api/v1/health");
    if (res && res->status == 200) {
      millis.push_back(msSince(begin));
    } else {
      ++failed;
    }
    std::this_thread::sleep_for(250ms);
  }
  return {percentiles(millis), failed};
}

// A 30-day dashboard as the application asks for it, `from` a given number
// of seconds earlier than the others so that no answer comes from a cache.
std::string dashboardPath(int secondsEarlier) {
  const std::time_t from =
      std::time(nullptr) - 30 * 24 * 3600 - static_cast<std::time_t>(secondsEarlier);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&from));
  return std::string("/api/v1/dashboard?from=") + text;
}

// Sends `clients` dashboard requests and closes each connection at once.
void departingClients(int port, const std::string& token, int clients) {
  for (int i = 0; i < clients; ++i) {
    const std::string request = "GET " + dashboardPath(i + 1) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                                "\r\n\r\n";
    if (const int fd = openConnection(port); fd >= 0) {
      (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }
}

// Health while `clients` MCP clients call retry_hotspots over all time.
void healthUnderMcpLoad(int port, const std::string& token, int clients, int healthRequests) {
  std::printf("\nhealth while %d MCP clients call retry_hotspots {\"range\":\"all\"} "
              "(%d requests, given up after %d s):\n\n",
              clients, healthRequests, kMcpHealthGiveUpSeconds);
  std::printf(
      "| MCP clients | calls/s | call p50 ms | call p99 ms | failed calls | health p50 ms | "
      "health p99 ms | health max ms | health failed |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  bench_mcp::McpClients load(port, token, clients, "retry_hotspots", R"({"range":"all"})");
  // Every client has opened its session and sent its first call.
  std::this_thread::sleep_for(2s);
  const long answeredBefore = load.answered();
  const auto start = Clock::now();
  const auto [health, healthFailed] = healthLatency(port, healthRequests, kMcpHealthGiveUpSeconds);
  const double perSecond =
      static_cast<double>(load.answered() - answeredBefore) / (msSince(start) / 1000.0);
  load.stop();
  const Percentiles calls = load.latency();
  std::printf("| %d | %.1f | %.1f | %.1f | %ld | %.2f | %.2f | %.2f | %d |\n", clients, perSecond,
              calls.p50, calls.p99, load.failed(), health.p50, health.p99, health.max,
              healthFailed);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  std::string binary = QUILLMARK_MANAGER_BINARY;
  long tasks = 10'000;
  double seconds = 3;
  int healthRequests = 20;
  int mcpClients = 64;
  std::string phases = "load,slow,mcp";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--manager") {
      binary = value;
    } else if (arg == "--tasks") {
      tasks = std::atol(value);
    } else if (arg == "--seconds") {
      seconds = std::atof(value);
    } else if (arg == "--health-requests") {
      healthRequests = std::atoi(value);
    } else if (arg == "--mcp-clients") {
      mcpClients = std::atoi(value);
    } else if (arg == "--phases") {
      phases = value;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  std::printf("manager %s, %ld tasks seeded, %.0f s per load case\n", binary.c_str(), tasks,
              seconds);
  const ManagerProcess manager(binary, tasks);
  const auto [startRss, startPeak] = manager.memoryMiB();
  std::printf("manager RSS after start: %.1f MiB\n\n", startRss);

  if (phases.find("load") != std::string::npos) {
    std::printf("| route | clients | kept alive | requests/s | p50 ms | p99 ms | failed |\n");
    std::printf("|---|---:|---|---:|---:|---:|---:|\n");
    for (const std::string path : {"/api/v1/dashboard", "/api/v1/tasks", "/api/v1/health"}) {
      for (const int clients : {1, 8, 64}) {
        for (const bool keepAlive : {true, false}) {
          const LoadResult r = load(manager, path, clients, keepAlive, seconds);
          std::printf("| %s | %d | %s | %.0f | %.2f | %.2f | %ld |\n", path.c_str(), clients,
                      keepAlive ? "yes" : "no", r.perSecond, r.latency.p50, r.latency.p99,
                      r.failed);
          std::fflush(stdout);
        }
      }
    }
    const auto [rss, peak] = manager.memoryMiB();
    std::printf("\nmanager RSS after the load: %.1f MiB (peak %.1f MiB)\n\n", rss, peak);
  }
  if (phases.find("slow") != std::string::npos) {
    std::printf("health with slow connections open (%d requests, given up after %d s):\n\n",
                healthRequests, kHealthGiveUpSeconds);
    std::printf("| connections | kind | opened | closed by server | p50 ms | p99 ms | max ms | "
                "failed |\n");
    std::printf("|---:|---|---:|---:|---:|---:|---:|---:|\n");
    for (const int count : {8, 64, 500}) {
      for (const bool trickle : {false, true}) {
        const SlowClients slow(manager.port(), count, trickle, 500ms);
        const auto [latency, failed] = healthLatency(manager.port(), healthRequests);
        std::printf("| %d | %s | %zu | %zu | %.2f | %.2f | %.2f | %d |\n", count,
                    trickle ? "trickling" : "idle", slow.opened(), slow.closedByServer(),
                    latency.p50, latency.p99, latency.max, failed);
        std::fflush(stdout);
      }
      // Let the server see them go before the next case.
      std::this_thread::sleep_for(500ms);
    }

    {
      const auto client = manager.client(false);
      auto begin = Clock::now();
      auto alone = client->Get(dashboardPath(100));
      std::printf("\none 30-day dashboard request on its own: %.1f ms (%d)\n", msSince(begin),
                  alone ? alone->status : -1);
      departingClients(manager.port(), manager.token(), 64);
      begin = Clock::now();
      auto after = client->Get(dashboardPath(0));
      std::printf("the same after 64 clients asked for one and left: %.1f ms (%d)\n",
                  msSince(begin), after ? after->status : -1);
    }
  }
  if (phases.find("mcp") != std::string::npos) {
    healthUnderMcpLoad(manager.port(), manager.token(), mcpClients, healthRequests);
  }
  const auto [endRss, endPeak] = manager.memoryMiB();
  std::printf("manager RSS at the end: %.1f MiB (peak %.1f MiB)\n", endRss, endPeak);
  return 0;
}
