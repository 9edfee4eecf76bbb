#pragma once

#include "manager/http/server_limits.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
} // namespace httplib

namespace manager::http {

class RequestDispatcher;
class TlsContext;
class WorkerPool;

// An HTTP/1.1 server for routes installed on an httplib::Server. The thread
// that calls run() accepts connections and reads each request whole, head and
// body, under one deadline; a pool of workers answers complete requests in
// turn, and skips those whose client has gone meanwhile. A slow or silent
// client so holds one of a limited number of connections, never a worker.
class HttpServer final {
public:
  // Each counter moves before the client can notice what it counts.
  struct Counters {
    std::uint64_t accepted = 0;  // connections taken
    std::uint64_t received = 0;  // requests read whole (or cut at a limit) and queued
    std::uint64_t answered = 0;  // requests answered
    std::uint64_t dropped = 0;   // requests not answered: the client left before a worker was free
    std::uint64_t timedOut = 0;  // connections closed for an unfinished request or for idleness
    std::uint64_t displaced = 0; // connections closed to make room for a new one
    std::uint64_t refused = 0;   // new connections closed: every connection had a request in hand
    std::uint64_t tlsFailed = 0; // connections closed: their TLS handshake failed (plain HTTP too)
  };

  explicit HttpServer(const ServerLimits& limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Where the routes are installed, before run().
  [[nodiscard]] httplib::Server& routes();
  // Runs on every request before the library reads its body.
  void setPreparer(std::function<void(httplib::Request&)> preparer);
  // Requests for this path have a thread of their own besides the workers,
  // and go before the waiting ones when a worker is free: a health check is
  // answered even while every worker runs a slow request. Only for answers
  // that neither read the store nor take long.
  void setUrgentPath(std::string path) { urgentPath_ = std::move(path); }

  // Serves HTTPS with this certificate and key instead of plain HTTP; before
  // run(). The handshake happens on the accepting thread without waiting, so
  // it has the idle limit to finish, as a plain client has to begin.
  void enableTls(std::shared_ptr<const TlsContext> context) { tls_ = std::move(context); }

  // Binds and listens; port 0 picks a free port. Returns the bound port, or
  // -1 (also when another socket has the address).
  int bind(const std::string& host, int port);
  // Serves until stop(); returns once the requests being answered have been.
  void run();
  // Ends run(), also when called before it; safe from any thread.
  void stop();
  [[nodiscard]] bool isRunning() const { return running_.load(); }
  [[nodiscard]] Counters counters() const;

private:
  using Clock = std::chrono::steady_clock;
  struct Connection;
  // What becomes of a connection a worker gives back.
  enum class After {
    Keep,   // waits for its next request
    Linger, // its last answer went out: read and discard until the client closes
    Close,  // at once
  };

  void acceptAll();
  [[nodiscard]] bool makeRoom();
  void receive(Connection& connection);
  void frame(Connection& connection);
  void serve(Connection& connection);
  void giveBack(Connection& connection, After after);
  void takeBack();
  void sweep(Clock::time_point now);
  void close(Connection& connection);
  void watch(int fd, bool on) const;
  void watchWrites(Connection& connection, bool on) const;
  void setDeadline(Connection& connection, std::chrono::milliseconds limit);
  [[nodiscard]] int waitMillis() const;

  ServerLimits limits_;
  std::unique_ptr<RequestDispatcher> dispatcher_;
  std::shared_ptr<const TlsContext> tls_;
  std::string urgentPath_;
  int listenFd_ = -1;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::vector<char> readBuffer_;
  // Every open connection, whether it waits for bytes or a worker holds it.
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  Clock::time_point nextSweep_ = Clock::time_point::max();
  Clock::time_point acceptPausedUntil_ = Clock::time_point::min();
  bool acceptFailing_ = false; // said once until an accept succeeds again
  std::unique_ptr<WorkerPool> workers_;
  std::mutex returnedMutex_;
  std::vector<std::pair<Connection*, After>> returned_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> accepted_{0}, received_{0}, answered_{0}, dropped_{0}, timedOut_{0},
      displaced_{0}, refused_{0}, tlsFailed_{0};
};

} // namespace manager::http
