#include "manager/mcp/client_config.h"

#include "manager/config/settings.h"
#include "manager/store/database.h"

#include <filesystem>

namespace manager::mcp {

namespace {

constexpr const char* kServerName = "quillmark-lite";
constexpr const char* kDatabaseFile = "quillmark-lite.db";
constexpr const char* kDatabaseUrlVariable = "QUILLMARK_DATABASE_URL";

// Absolute, without "." or ".." parts or a trailing slash, so that two
// spellings of one folder compare equal.
std::string absolute(const std::string& path) {
  std::filesystem::path normal = std::filesystem::absolute(path).lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) {
    normal = normal.parent_path();
  }
  return normal.string();
}

} // namespace

Json ClientConfig::arguments(const config::Settings& settings,
                             const std::optional<std::string>& installedDataDir) {
  Json args = Json::array({"mcp"});
  const std::string dataDir = absolute(settings.dataDir);
  if (!installedDataDir || absolute(*installedDataDir) != dataDir) {
    args.push_back("--data-dir");
    args.push_back(dataDir);
  }
  const std::string dbPath = absolute(settings.dbPath);
  if (dbPath != absolute((std::filesystem::path(dataDir) / kDatabaseFile).string())) {
    args.push_back("--db-path");
    args.push_back(dbPath);
  }
  return args;
}

Json ClientConfig::environment(const config::Settings& settings) {
  Json env = Json::object();
  if (!settings.databaseUrl.empty()) {
    // In the environment, not the arguments: every local user sees a
    // process's command line, only its owner its environment. And without
    // the secrets the URL may hold, which a client's configuration would
    // keep in the clear: the server started from it finds the password in
    // ~/.pgpass.
    env[kDatabaseUrlVariable] = store::Database::displayed(settings.databaseUrl);
  }
  return env;
}

std::string ClientConfig::endpoint(const config::Settings& settings) {
  std::string host = settings.host;
  if (host == "0.0.0.0" || host.empty()) {
    host = "127.0.0.1";
  } else if (host == "::") {
    host = "[::1]";
  } else if (host.find(':') != std::string::npos && host.front() != '[') {
    host = "[" + host + "]";
  }
  return std::string(settings.servesTls() ? "https://" : "http://") + host + ":" +
         std::to_string(settings.port) + "/mcp";
}

Json ClientConfig::body(const std::string& executable, const config::Settings& settings,
                        const std::optional<std::string>& installedDataDir) {
  const Json args = arguments(settings, installedDataDir);
  const Json env = environment(settings);
  Json server = Json{{"command", executable}, {"args", args}};
  if (!env.empty()) {
    server["env"] = env;
  }
  const Json snippet = Json{{"mcpServers", {{kServerName, server}}}};
  return Json{{"transport", "stdio"},
              {"command", executable},
              {"args", args},
              {"env", env},
              {"endpointHint", endpoint(settings)},
              {"configJson", snippet.dump(2)}};
}

} // namespace manager::mcp
