#pragma once

#include <iosfwd>

namespace manager {
struct CommandLine;
}

namespace manager::config {
struct Settings;
}

namespace manager::runtime {

// `quillmark-lite token create --agent NAME [--id AGENT_ID] | list [--json] |
// revoke ID|--agent NAME`:
// the agent tokens of a hub, in its store (the SQLite file or the PostgreSQL
// database the settings name). Needs no lock: it runs beside a serving
// manager, which sees a new or revoked token at its next request.
// `create` writes the token alone on `out`, so a script can capture it, and
// says on `err` that it is shown this once. Returns the exit code: 0, 1 when
// there was nothing to revoke, 2 for a name or agent id refused or a store
// that cannot be opened.
class TokenCommand final {
public:
  [[nodiscard]] static int run(const config::Settings& settings, const CommandLine& line,
                               std::ostream& out, std::ostream& err);
};

} // namespace manager::runtime
