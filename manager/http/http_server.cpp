#include "manager/http/http_server.h"

#include "manager/http/buffered_stream.h"
#include "manager/http/listening_socket.h"
#include "manager/http/request_dispatcher.h"
#include "manager/http/request_framing.h"
#include "manager/http/tls_context.h"
#include "manager/http/transport.h"
#include "manager/http/worker_pool.h"
#include "manager/util/logger.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace manager::http {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kMaxEvents = 64;
// How long accepting rests when the process is out of file descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Whether the client has closed the connection (or it broke): a request it
// left behind has nobody to read the answer.
bool peerHasLeft(int fd) {
  pollfd state{fd, POLLRDHUP, 0};
  return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace

struct HttpServer::Connection {
  Connection(int socket, SSL_CTX* tls) : fd(socket), transport(socket, tls) {}

  int fd;
  // Its bytes, in clear or through TLS.
  Transport transport;
  // Also woken when writable: the TLS handshake waits to send.
  bool watchingWrites = false;
  // Received and not answered yet: the current request and any after it.
  std::string bytes;
  // Since when it has waited for its current request.
  Clock::time_point since;
  // Closed if it is still waiting then.
  Clock::time_point deadline;
  // A worker holds it (only the accepting thread reads or sets this).
  bool busy = false;
  // "100 Continue" went out for the current request.
  bool continued = false;
  // Its last answer went out; what still comes is discarded.
  bool lingering = false;
  std::size_t answered = 0;
  // The request handed to the worker: its length, and whether the connection
  // closes after it (with the reason when it is the body).
  std::size_t requestLength = 0;
  bool cut = false;
  bool bodyTooLarge = false;
  bool bodyMalformed = false;
};

HttpServer::HttpServer(const ServerLimits& limits)
    : limits_(limits), dispatcher_(std::make_unique<RequestDispatcher>()),
      epollFd_(::epoll_create1(EPOLL_CLOEXEC)), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      readBuffer_(kReadChunk) {
  dispatcher_->set_payload_max_length(limits.maxBodyBytes);
  // Only for the Keep-Alive header the library writes; the limits are ours.
  dispatcher_->set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits.idleLimit).count());
  dispatcher_->set_keep_alive_max_count(limits.maxRequestsPerConnection);
}

HttpServer::~HttpServer() {
  for (const int fd : {listenFd_, epollFd_, wakeFd_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

httplib::Server& HttpServer::routes() {
  return *dispatcher_;
}

void HttpServer::setPreparer(std::function<void(httplib::Request&)> preparer) {
  dispatcher_->setPreparer(std::move(preparer));
}

int HttpServer::bind(const std::string& host, int port) {
  if (listenFd_ < 0) {
    listenFd_ = ListeningSocket::open(host, port);
  }
  return listenFd_ < 0 ? -1 : ListeningSocket::portOf(listenFd_);
}

void HttpServer::run() {
  if (listenFd_ < 0 || epollFd_ < 0 || wakeFd_ < 0) {
    return;
  }
  for (const int fd : {listenFd_, wakeFd_}) {
    watch(fd, true);
  }
  workers_ = std::make_unique<WorkerPool>(limits_.workers);
  running_ = true;
  std::vector<epoll_event> events(kMaxEvents);
  while (!stopping_.load()) {
    const int n = ::epoll_wait(epollFd_, events.data(), kMaxEvents, waitMillis());
    for (int i = 0; i < n; ++i) {
      const int fd = events[static_cast<std::size_t>(i)].data.fd;
      if (fd == listenFd_) {
        acceptAll();
      } else if (fd == wakeFd_) {
        takeBack();
      } else if (const auto it = connections_.find(fd);
                 it != connections_.end() && !it->second->busy) {
        receive(*it->second);
      }
    }
    const Clock::time_point now = Clock::now();
    if (now >= acceptPausedUntil_ && acceptPausedUntil_ != Clock::time_point::min()) {
      acceptPausedUntil_ = Clock::time_point::min();
      watch(listenFd_, true);
    }
    sweep(now);
  }
  // The answers being written finish; requests still waiting are not begun.
  workers_->stop();
  workers_.reset();
  returned_.clear();
  for (auto& [fd, connection] : connections_) {
    ::close(fd);
  }
  connections_.clear();
  ::close(listenFd_);
  listenFd_ = -1;
  running_ = false;
}

void HttpServer::stop() {
  stopping_ = true;
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

HttpServer::Counters HttpServer::counters() const {
  return {accepted_.load(), received_.load(),  answered_.load(), dropped_.load(),
          timedOut_.load(), displaced_.load(), refused_.load(),  tlsFailed_.load()};
}

void HttpServer::acceptAll() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The waiting connection stays in the backlog; without a pause the
        // listening socket would report it again at once, forever.
        if (!acceptFailing_) {
          util::Logger::error("cannot accept connections: out of file descriptors or memory");
          acceptFailing_ = true;
        }
        watch(listenFd_, false);
        acceptPausedUntil_ = Clock::now() + kAcceptPause;
      }
      return;
    }
    acceptFailing_ = false;
    if (connections_.size() >= limits_.maxConnections && !makeRoom()) {
      ++refused_;
      ::close(fd);
      continue;
    }
    // The answer leaves in one send, but a kept-alive client's next request
    // must not wait for a delayed ACK either.
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto connection = std::make_unique<Connection>(fd, tls_ ? tls_->native() : nullptr);
    connection->since = Clock::now();
    setDeadline(*connection, limits_.idleLimit);
    connections_.emplace(fd, std::move(connection));
    watch(fd, true);
    ++accepted_;
  }
}

// Closes the connection that has waited longest for a request; false when
// every connection has its request with a worker.
bool HttpServer::makeRoom() {
  Connection* oldest = nullptr;
  for (auto& [fd, connection] : connections_) {
    if (!connection->busy && (oldest == nullptr || connection->since < oldest->since)) {
      oldest = connection.get();
    }
  }
  if (oldest == nullptr) {
    return false;
  }
  ++displaced_;
  close(*oldest);
  return true;
}

void HttpServer::receive(Connection& connection) {
  Transport& transport = connection.transport;
  if (!transport.established()) {
    const Transport::Status status = transport.handshake();
    if (status == Transport::Status::WantRead || status == Transport::Status::WantWrite) {
      watchWrites(connection, status == Transport::Status::WantWrite);
      return;
    }
    if (status != Transport::Status::Done) {
      // Not TLS (a plain HTTP request, say), or a client that gave up.
      ++tlsFailed_;
      close(connection);
      return;
    }
  }
  // The socket is watched level-triggered, so what it still holds wakes us
  // again; what OpenSSL already took from it would not, so it is read now.
  do {
    const Transport::Result got = transport.read(readBuffer_.data(), readBuffer_.size());
    if (got.status == Transport::Status::WantRead || got.status == Transport::Status::WantWrite) {
      watchWrites(connection, got.status == Transport::Status::WantWrite);
      return;
    }
    if (got.status != Transport::Status::Done) {
      // The client left (or the connection broke), with or without a request
      // begun: nobody would read an answer.
      close(connection);
      return;
    }
    if (!connection.lingering) {
      if (connection.bytes.empty()) {
        setDeadline(connection, limits_.requestDeadline);
      }
      connection.bytes.append(readBuffer_.data(), got.bytes);
      frame(connection);
    }
  } while (!connection.busy && transport.holdsUnread());
}

void HttpServer::frame(Connection& connection) {
  const RequestFraming::Frame frame =
      RequestFraming::scan(connection.bytes, limits_.maxHeadBytes, limits_.maxBodyBytes);
  if (frame.status == RequestFraming::Status::NeedMore) {
    if (frame.expectsContinue && !connection.continued) {
      connection.continued = true;
      connection.transport.writeSoon(kContinue);
    }
    return;
  }
  connection.requestLength = frame.length;
  connection.cut = frame.status == RequestFraming::Status::Cut;
  connection.bodyTooLarge = frame.bodyTooLarge;
  connection.bodyMalformed = frame.bodyMalformed;
  const bool urgent = !urgentPath_.empty() && frame.path == urgentPath_;
  watch(connection.fd, false);
  connection.watchingWrites = false;
  connection.busy = true;
  ++received_;
  workers_->submit([this, c = &connection] { serve(*c); }, urgent);
}

// On a worker: answers the connection's request unless its client has gone.
void HttpServer::serve(Connection& connection) {
  if (peerHasLeft(connection.fd)) {
    ++dropped_;
    giveBack(connection, After::Close);
    return;
  }
  const std::string_view request =
      std::string_view(connection.bytes).substr(0, connection.requestLength);
  BufferedStream stream(connection.transport, request, limits_.writeLimit);
  ++connection.answered;
  const bool last = connection.cut || connection.answered >= limits_.maxRequestsPerConnection;
  const bool more =
      dispatcher_->answer(stream, {last, connection.bodyTooLarge, connection.bodyMalformed});
  ++answered_;
  const bool sent = stream.sendAnswer();
  connection.bytes.erase(0, connection.requestLength);
  giveBack(connection, !sent ? After::Close : more ? After::Keep : After::Linger);
}

void HttpServer::giveBack(Connection& connection, After after) {
  {
    const std::lock_guard lock(returnedMutex_);
    returned_.emplace_back(&connection, after);
  }
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

// On the accepting thread: connections whose answer went out wait for their
// next request (which may be there already), linger, or close.
void HttpServer::takeBack() {
  std::uint64_t count = 0;
  (void)!::read(wakeFd_, &count, sizeof count);
  std::vector<std::pair<Connection*, After>> returned;
  {
    const std::lock_guard lock(returnedMutex_);
    returned.swap(returned_);
  }
  for (auto [connection, after] : returned) {
    connection->busy = false;
    if (after == After::Close) {
      close(*connection);
      continue;
    }
    connection->since = Clock::now();
    connection->continued = false;
    if (after == After::Linger) {
      // Closing with bytes unread would reset the connection, and the client,
      // maybe still sending a body we refused, could lose the answer: end our
      // side and read until the client ends its own.
      connection->transport.endWriting();
      connection->lingering = true;
      connection->bytes.clear();
    }
    setDeadline(*connection,
                connection->bytes.empty() ? limits_.idleLimit : limits_.requestDeadline);
    watch(connection->fd, true);
    if (!connection->bytes.empty()) {
      frame(*connection);
    }
    if (!connection->busy && connection->transport.holdsUnread()) {
      receive(*connection); // may close it
    }
  }
}

void HttpServer::sweep(Clock::time_point now) {
  if (now < nextSweep_) {
    return;
  }
  nextSweep_ = Clock::time_point::max();
  for (auto it = connections_.begin(); it != connections_.end();) {
    Connection& connection = *it->second;
    ++it;
    if (connection.busy) {
      continue;
    }
    if (connection.deadline <= now) {
      if (!connection.lingering) {
        ++timedOut_;
      }
      close(connection);
    } else {
      nextSweep_ = std::min(nextSweep_, connection.deadline);
    }
  }
}

void HttpServer::close(Connection& connection) {
  const int fd = connection.fd;
  ::close(fd); // also takes it out of the epoll set
  connections_.erase(fd);
}

void HttpServer::watch(int fd, bool on) const {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  ::epoll_ctl(epollFd_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &event);
}

void HttpServer::watchWrites(Connection& connection, bool on) const {
  if (connection.watchingWrites == on) {
    return;
  }
  connection.watchingWrites = on;
  epoll_event event{};
  event.events = on ? EPOLLIN | EPOLLOUT : EPOLLIN;
  event.data.fd = connection.fd;
  ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, connection.fd, &event);
}

void HttpServer::setDeadline(Connection& connection, std::chrono::milliseconds limit) {
  connection.deadline = Clock::now() + limit;
  nextSweep_ = std::min(nextSweep_, connection.deadline);
}

int HttpServer::waitMillis() const {
  const Clock::time_point next =
      std::min(nextSweep_, acceptPausedUntil_ == Clock::time_point::min() ? Clock::time_point::max()
                                                                          : acceptPausedUntil_);
  if (next == Clock::time_point::max()) {
    return -1;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
}

} // namespace manager::http
