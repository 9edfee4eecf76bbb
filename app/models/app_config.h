#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace models {

// The fields to change in AppConfig::copyWith; a field left empty keeps its value:
//   config.copyWith({.port = 9000, .useTls = true})
struct AppConfigChanges {
  std::optional<QString> host{};
  std::optional<std::int64_t> port{};
  std::optional<QString> adminToken{};
  std::optional<bool> useTls{};
  std::optional<QString> managerPath{};
  std::optional<bool> autoStartBackend{};
  std::optional<QString> dataDir{};
  std::optional<QString> cursorWatchPaths{};
  std::optional<QString> claudeWatchPaths{};
  std::optional<QString> warpWatchPaths{};
  std::optional<QString> windsurfWatchPaths{};
  std::optional<QString> clineWatchPaths{};
  std::optional<QString> aiderWatchPaths{};
  std::optional<QString> continueWatchPaths{};
  std::optional<QString> copilotWatchPaths{};
};

// The application's whole configuration, immutable: every change builds a new
// record with copyWith. Its JSON form (what the preferences keep) never holds
// the admin token, which lives in the credential store.
class AppConfig final {
public:
  static constexpr const char* kDefaultHost = "127.0.0.1";
  static constexpr std::int64_t kDefaultPort = 18081;

  // The default record.
  AppConfig() = default;

  [[nodiscard]] const QString& host() const { return host_; }
  [[nodiscard]] std::int64_t port() const { return port_; }
  [[nodiscard]] const QString& adminToken() const { return adminToken_; }
  [[nodiscard]] bool useTls() const { return useTls_; }
  [[nodiscard]] const QString& managerPath() const { return managerPath_; }
  [[nodiscard]] bool autoStartBackend() const { return autoStartBackend_; }
  [[nodiscard]] const QString& dataDir() const { return dataDir_; }
  // Each watch-path text is the user's semicolon-separated list, handed to the
  // manager unchanged; empty means the manager's own default folders.
  [[nodiscard]] const QString& cursorWatchPaths() const { return cursorWatchPaths_; }
  [[nodiscard]] const QString& claudeWatchPaths() const { return claudeWatchPaths_; }
  [[nodiscard]] const QString& warpWatchPaths() const { return warpWatchPaths_; }
  [[nodiscard]] const QString& windsurfWatchPaths() const { return windsurfWatchPaths_; }
  [[nodiscard]] const QString& clineWatchPaths() const { return clineWatchPaths_; }
  [[nodiscard]] const QString& aiderWatchPaths() const { return aiderWatchPaths_; }
  [[nodiscard]] const QString& continueWatchPaths() const { return continueWatchPaths_; }
  [[nodiscard]] const QString& copilotWatchPaths() const { return copilotWatchPaths_; }

  // "http://127.0.0.1:18081": scheme, host, port; no path, no trailing slash.
  // An IPv6 address is put in brackets, the only form a URL can carry it in.
  [[nodiscard]] QString baseUrl() const;

  [[nodiscard]] AppConfig copyWith(const AppConfigChanges& changes) const;

  // The fourteen stored keys, in a fixed order; never the token.
  [[nodiscard]] nlohmann::ordered_json toJson() const;
  // Throws models::DecodeError when a key holds another JSON type than its own
  // or the value is not an object. The token of the result is empty.
  [[nodiscard]] static AppConfig fromJson(const nlohmann::ordered_json& object);

  friend bool operator==(const AppConfig&, const AppConfig&) = default;

private:
  QString host_ = QString::fromLatin1(kDefaultHost);
  std::int64_t port_ = kDefaultPort;
  QString adminToken_;
  bool useTls_ = false;
  QString managerPath_;
  bool autoStartBackend_ = true;
  QString dataDir_;
  QString cursorWatchPaths_;
  QString claudeWatchPaths_;
  QString warpWatchPaths_;
  QString windsurfWatchPaths_;
  QString clineWatchPaths_;
  QString aiderWatchPaths_;
  QString continueWatchPaths_;
  QString copilotWatchPaths_;
};

} // namespace models
