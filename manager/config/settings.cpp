/*
 * Builds Settings from environment variables through a Lookup function, so any name-to-value
 * function can stand in for the process environment. fromEnvironment reads the host, port,
 * collector interval, data directory and store location, then the TLS and hub options, then each
 * collector's watch folders. It validates each value as it reads it and throws a ConfigError at
 * the first bad one. The data directory falls back to XDG_DATA_HOME and then HOME. servingRefusal
 * then decides whether the configured host may be served over plain HTTP.
 */
#include "manager/config/settings.h"

#include "manager/sql/engine.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace manager::config {

namespace {

struct ToolVariable {
  const char* collectorId;
  const char* variable;
};

// One entry per collector. fromEnvironment pushes a WatchPaths for each, in this order, with an
// empty folder list when the variable is unset.
constexpr std::array<ToolVariable, 8> kToolVariables{{
    {"CURSOR", "QUILLMARK_CURSOR_PATHS"},
    {"CLAUDE_CODE", "QUILLMARK_CLAUDE_PATHS"},
    {"WARP", "QUILLMARK_WARP_PATHS"},
    {"WINDSURF", "QUILLMARK_WINDSURF_PATHS"},
    {"CLINE", "QUILLMARK_CLINE_PATHS"},
    {"AIDER", "QUILLMARK_AIDER_PATHS"},
    {"CONTINUE", "QUILLMARK_CONTINUE_PATHS"},
    {"GITHUB_COPILOT", "QUILLMARK_COPILOT_PATHS"},
}};

// Joins with exactly one slash: "a/" and "b" give "a/b", as do "a" and "b". An empty a returns b
// unchanged.
std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) {
    return b;
  }
  return a.back() == '/' ? a + b : a + "/" + b;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// QUILLMARK_COLLECTOR_INTERVAL_MS: 100 ms to one hour.
int parseInterval(const std::string& text) {
  const std::string value = trim(text);
  const std::string message =
      "QUILLMARK_COLLECTOR_INTERVAL_MS must be a whole number from 100 to 3600000, got '" + text +
      "'";
  // Seven digits at most keeps stoi well inside int and still allows 3600000. A sign, a decimal
  // point or an inner space fails the digit test.
  if (value.empty() || value.size() > 7 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    throw ConfigError(message);
  }
  const int ms = std::stoi(value);
  if (ms < 100 || ms > 3'600'000) {
    throw ConfigError(message);
  }
  return ms;
}

// Unset and set-to-empty count the same here. QUILLMARK_HOST and QUILLMARK_PORT are looked up
// directly instead, so an empty value for them is an error rather than the default.
std::optional<std::string> nonEmpty(const Settings::Lookup& lookup, const std::string& name) {
  auto value = lookup(name);
  if (value && !value->empty()) {
    return value;
  }
  return std::nullopt;
}

int parsePort(const std::string& text) {
  const std::string value = trim(text);
  if (value.empty() || value.size() > 5 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    throw ConfigError("QUILLMARK_PORT must be a whole number from 1 to 65535, got '" + text + "'");
  }
  const int port = std::stoi(value);
  if (port < 1 || port > 65535) {
    throw ConfigError("QUILLMARK_PORT must be a whole number from 1 to 65535, got '" + text + "'");
  }
  return port;
}

std::vector<std::string> splitFolders(const std::string& text) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  // Splits on ';', trims each piece and drops empty ones, so " a; ;b;" gives {"a", "b"}. The <=
  // lets an empty text run the body once and return nothing.
  while (start <= text.size()) {
    const auto end = text.find(';', start);
    // For the last piece, end is npos, and substr with npos takes the rest of the text.
    std::string part = trim(text.substr(start, end == std::string::npos ? end : end - start));
    if (!part.empty()) {
      folders.push_back(std::move(part));
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return folders;
}

bool isTrue(const std::optional<std::string>& value) {
  if (!value) {
    return false;
  }
  const std::string text = trim(*value);
  // Only "1", "true" or "yes", exactly and in lower case after trimming, count as true; anything
  // else is false.
  return text == "1" || text == "true" || text == "yes";
}

// http[s]://host[:port] with nothing after it but an optional "/".
std::string checkedHubUrl(const std::string& text) {
  std::string url = trim(text);
  while (!url.empty() && url.back() == '/') {
    url.pop_back();
  }
  const auto scheme = url.find("://");
  const std::string name = scheme == std::string::npos ? "" : url.substr(0, scheme);
  const std::string rest = scheme == std::string::npos ? "" : url.substr(scheme + 3);
  if ((name != "http" && name != "https") || rest.empty() ||
      rest.find_first_of("/?#@ ") != std::string::npos) {
    throw ConfigError("QUILLMARK_HUB_URL must be http://host[:port] or https://host[:port]");
  }
  return url;
}

void readTeamSettings(const Settings::Lookup& lookup, Settings& settings) {
  const auto cert = nonEmpty(lookup, "QUILLMARK_TLS_CERT");
  const auto key = nonEmpty(lookup, "QUILLMARK_TLS_KEY");
  // A certificate without a key, or a key without a certificate, is refused.
  if (cert.has_value() != key.has_value()) {
    throw ConfigError("QUILLMARK_TLS_CERT and QUILLMARK_TLS_KEY go together: set both or neither");
  }
  settings.tlsCertFile = cert.value_or("");
  settings.tlsKeyFile = key.value_or("");
  settings.allowPlainHttp = isTrue(lookup("QUILLMARK_ALLOW_PLAIN_HTTP"));
  if (auto hub = nonEmpty(lookup, "QUILLMARK_HUB_URL")) {
    settings.hubUrl = checkedHubUrl(*hub);
    settings.hubToken = trim(nonEmpty(lookup, "QUILLMARK_HUB_TOKEN").value_or(""));
    if (settings.hubToken.empty()) {
      throw ConfigError("QUILLMARK_HUB_URL needs QUILLMARK_HUB_TOKEN, an agent token of the hub");
    }
    settings.hubCaFile = nonEmpty(lookup, "QUILLMARK_HUB_CA").value_or("");
    const std::string hubHost = settings.hubUrl.substr(settings.hubUrl.find("://") + 3);
    const std::string host =
        hubHost.front() == '['
            ? hubHost.substr(1, hubHost.find(']') - 1)
            : hubHost.substr(0, hubHost.rfind(':') == std::string::npos ? std::string::npos
                                                                        : hubHost.rfind(':'));
    // Plain http to a host that is not loopback needs QUILLMARK_ALLOW_PLAIN_HTTP; https passes
    // this check whatever the host.
    if (settings.hubUrl.rfind("http://", 0) == 0 && !Settings::isLoopback(host) &&
        !settings.allowPlainHttp) {
      throw ConfigError("QUILLMARK_HUB_URL is plain http to another machine: the agent token "
                        "would travel in clear; use https, or set QUILLMARK_ALLOW_PLAIN_HTTP=1");
    }
  }
}

} // namespace

bool Settings::isLoopback(const std::string& host) {
  // Decided by text alone: "localhost", "::1", or any host beginning with "127.".
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::optional<std::string> Settings::servingRefusal() const {
  // Serving is allowed when servesTls() is true, when plain HTTP is explicitly allowed, or when
  // the host is loopback; otherwise the returned text explains the refusal.
  if (servesTls() || allowPlainHttp || isLoopback(host)) {
    return std::nullopt;
  }
  return "refusing to serve plain HTTP on " + host +
         ", which other machines can reach: set QUILLMARK_TLS_CERT and QUILLMARK_TLS_KEY, or "
         "QUILLMARK_ALLOW_PLAIN_HTTP=1";
}

Settings Settings::fromEnvironment(const Lookup& lookup) {
  Settings settings;
  // An unset host keeps the default, while one set to blanks throws.
  if (auto host = lookup("QUILLMARK_HOST")) {
    settings.host = trim(*host);
    if (settings.host.empty()) {
      throw ConfigError("QUILLMARK_HOST is set but empty");
    }
  }
  if (auto port = lookup("QUILLMARK_PORT")) {
    settings.port = parsePort(*port);
  }
  if (auto interval = nonEmpty(lookup, "QUILLMARK_COLLECTOR_INTERVAL_MS")) {
    settings.collectorIntervalMs = parseInterval(*interval);
  }
  if (auto dataDir = nonEmpty(lookup, "QUILLMARK_DATA_DIR")) {
    settings.dataDir = *dataDir;
  } else if (auto installed = installedDataDir(lookup)) {
    settings.dataDir = *installed;
  } else {
    throw ConfigError("no data directory: set QUILLMARK_DATA_DIR or HOME");
  }
  if (auto dbPath = nonEmpty(lookup, "QUILLMARK_DB_PATH")) {
    settings.dbPath = *dbPath;
  } else {
    settings.dbPath = joinPath(settings.dataDir, "quillmark-lite.db");
  }
  if (auto url = nonEmpty(lookup, "QUILLMARK_DATABASE_URL")) {
    if (!sql::isPostgresUrl(*url)) {
      // Said without the value: a URL may hold a password.
      throw ConfigError("QUILLMARK_DATABASE_URL must be a postgresql:// URL");
    }
    settings.databaseUrl = *url;
  }
  readTeamSettings(lookup, settings);
  for (const ToolVariable& tool : kToolVariables) {
    WatchPaths paths{tool.collectorId, tool.variable, {}};
    if (auto value = lookup(tool.variable)) {
      paths.folders = splitFolders(*value);
    }
    settings.watchPaths.push_back(std::move(paths));
  }
  return settings;
}

Settings::Lookup Settings::processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
      return std::nullopt;
    }
    return std::string(value);
  };
}

std::optional<std::string> Settings::installedDataDir(const Lookup& lookup) {
  // XDG_DATA_HOME is used only when it is an absolute path; a relative value falls through to
  // HOME.
  if (auto xdg = lookup("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return joinPath(joinPath(*xdg, "QuillmarkLite"), "data");
  }
  if (auto home = nonEmpty(lookup, "HOME")) {
    return joinPath(*home, ".local/share/QuillmarkLite/data");
  }
  return std::nullopt;
}

} // namespace manager::config
