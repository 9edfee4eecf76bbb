#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

namespace manager::http {

// What the HTTP server grants its clients. The defaults are the manager's;
// tests shorten them.
struct ServerLimits {
  // Threads that run the handlers: one per core for the store's queries,
  // at least four so that a few answers slow to write do not stall the rest,
  // at most the eight reader connections the store keeps open. Requests wait
  // in one queue for them; a connection has at most one request there. The
  // urgent path (health) has one more thread, which runs nothing else.
  std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 8);
  // Open connections. A connection beyond it takes the place of the one that
  // has waited longest for its request, or is closed at once when every
  // connection has a request in hand.
  std::size_t maxConnections = 256;
  // From a request's first byte to its last, head and body together.
  std::chrono::milliseconds requestDeadline{5000};
  // A connection without a request (new, or kept alive after an answer).
  std::chrono::milliseconds idleLimit{2000};
  // For writing a whole answer.
  std::chrono::milliseconds writeLimit{5000};
  // Answers on one kept-alive connection.
  std::size_t maxRequestsPerConnection = 100;
  // The request line and headers; the library answers a longer line 414.
  std::size_t maxHeadBytes = 64 * 1024;
  // The body; a longer one is answered 413.
  std::size_t maxBodyBytes = 1 << 20;
};

} // namespace manager::http
