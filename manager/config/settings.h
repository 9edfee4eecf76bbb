#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace manager::config {

// A setting that cannot be used; the text is one line fit for stderr.
class ConfigError final : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One collector's watch folders, from its QUILLMARK_<TOOL>_PATHS variable
// (semicolon-separated). Kept for the log collectors.
struct WatchPaths {
  std::string collectorId; // "CURSOR", "CLAUDE_CODE", ...
  std::string variable;    // "QUILLMARK_CURSOR_PATHS", ...
  std::vector<std::string> folders;
};

// Everything the manager takes from its environment.
struct Settings {
  std::string host = "127.0.0.1";
  int port = 18081;
  std::string dataDir;
  std::string dbPath;
  // QUILLMARK_DATABASE_URL: a PostgreSQL database (postgresql://...) that
  // holds the store instead of the SQLite file at dbPath; empty for the file.
  std::string databaseUrl;
  std::vector<WatchPaths> watchPaths; // always the eight tools, in table order
  int collectorIntervalMs = 2000;     // how often the collectors poll

  // QUILLMARK_TLS_CERT and QUILLMARK_TLS_KEY: PEM files; with both the API is
  // served over HTTPS. Neither or both.
  std::string tlsCertFile;
  std::string tlsKeyFile;
  // QUILLMARK_ALLOW_PLAIN_HTTP=1: serve plain HTTP beyond loopback, or push
  // to a hub that is not on loopback over plain HTTP (tokens travel in clear).
  bool allowPlainHttp = false;

  // Team mode. QUILLMARK_HUB_URL (http[s]://host[:port]) makes this manager
  // an agent of that hub; QUILLMARK_HUB_TOKEN is its agent token and
  // QUILLMARK_HUB_CA a PEM file of the authorities that may sign the hub's
  // certificate (else the system's).
  std::string hubUrl;
  std::string hubToken;
  std::string hubCaFile;

  // Looks a variable up; nothing when it is not set. Tests pass a map.
  using Lookup = std::function<std::optional<std::string>(const std::string&)>;

  // Where the store lives: databaseUrl when set, else dbPath.
  [[nodiscard]] const std::string& storeLocation() const {
    return databaseUrl.empty() ? dbPath : databaseUrl;
  }

  // Reads and validates the settings. Throws ConfigError for a bad port, an
  // empty host, a database URL that is not PostgreSQL's, or when no data
  // directory can be found.
  [[nodiscard]] static Settings fromEnvironment(const Lookup& lookup);

  [[nodiscard]] bool servesTls() const { return !tlsCertFile.empty(); }
  // Why serving as configured is refused: plain HTTP on an address other
  // machines can reach, unless allowPlainHttp. Nothing when it may serve.
  [[nodiscard]] std::optional<std::string> servingRefusal() const;
  // Whether `host` names this machine only (the loopback addresses).
  [[nodiscard]] static bool isLoopback(const std::string& host);
  [[nodiscard]] static Lookup processEnvironment();

  // The installed data directory: $XDG_DATA_HOME/QuillmarkLite/data when that
  // variable is an absolute path, else $HOME/.local/share/QuillmarkLite/data;
  // nothing without a home.
  [[nodiscard]] static std::optional<std::string> installedDataDir(const Lookup& lookup);
};

} // namespace manager::config
