#include "manager/http/api_server.h"

#include "manager/http/api_routes.h"
#include "manager/http/mcp_routes.h"

#include <httplib.h>
#include <sys/socket.h>

namespace manager::http {

namespace {
constexpr std::size_t kWorkers = 8;
constexpr std::size_t kMaxBodyBytes = 1 << 20;
constexpr int kListenBacklog = 128;
} // namespace

ApiServer::ApiServer(store::Database& db, const security::AdminToken& token,
                     const config::Settings& settings,
                     const collectors::CollectorService* collectors)
    : mcp_(std::make_unique<McpRoutes>(db)), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server_->set_payload_max_length(kMaxBodyBytes);
  server_->set_keep_alive_timeout(2);
  server_->set_read_timeout(5);
  server_->set_write_timeout(5);
  // httplib writes the head and the body of an answer apart; with Nagle's
  // algorithm the body then waits for the client's delayed ACK (about 40 ms
  // on Linux) on every request of a kept-alive connection.
  server_->set_tcp_nodelay(true);
  // The library's default listening options add SO_REUSEPORT, which lets a
  // second manager bind the same port and take half the connections with
  // another token. Reusing an address in TIME_WAIT is all a restart needs.
  server_->set_socket_options([this](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listeningSocket_ = sock;
  });
  ApiRoutes::install(*server_, db, token, settings, collectors, *mcp_);
}

ApiServer::~ApiServer() = default;

int ApiServer::bind(const std::string& host, int port) {
  const int bound = port == 0 ? server_->bind_to_any_port(host)
                              : (server_->bind_to_port(host, port) ? port : -1);
  // The library listens with a backlog of 5, which drops connections when a
  // few dozen clients arrive at once; listening again only changes the backlog.
  if (bound > 0 && listeningSocket_ >= 0) {
    ::listen(listeningSocket_, kListenBacklog);
  }
  return bound;
}

void ApiServer::run() {
  server_->listen_after_bind();
}

void ApiServer::stop() {
  server_->stop();
}

bool ApiServer::isRunning() const {
  return server_->is_running();
}

} // namespace manager::http
