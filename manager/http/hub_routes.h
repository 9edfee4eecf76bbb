#pragma once

namespace httplib {
class Server;
}
namespace manager::store {
class Database;
}

namespace manager::http {

class AccessGuard;

// What a hub answers its agents, each with its agent token:
//   POST /api/v1/agents/register   names the machine (binds the token to its agent id for life)
//   POST /api/v1/agents/heartbeat  says it is alive
//   POST /api/v1/ingest            pushes a batch of its changes (PushBatch)
// The admin token is refused here (403): an agent's writes are always its own.
class HubRoutes final {
public:
  static void install(httplib::Server& server, store::Database& db, const AccessGuard& access);
};

} // namespace manager::http
