#pragma once

#include "models/app_config.h"
#include "utils/platform_context.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace services {

class CredentialStore;
class PreferencesStore;

// Loads and saves the configuration and owns the admin token's storage: the
// configuration as one JSON text in the preferences, the token apart from it
// in the credential store. Loading also migrates what older versions left,
// fills in the manager's path and data folder, and takes over the token the
// manager writes into its data folder. Keeps nothing between calls.
class ConfigService final {
public:
  static constexpr const char* kConfigKey = "quillmark_lite_app_config";
  static constexpr const char* kLegacyConfigKey = "wrenfieldlite_app_config";
  static constexpr const char* kTokenKey = "quillmark_lite_admin_token";
  static constexpr const char* kLegacyTokenKey = "wrenfieldlite_admin_token";
  static constexpr const char* kSecureTokenKey = "quillmark_lite_admin_token_secure";

  using ContextProvider = std::function<utils::PlatformContext()>;

  ConfigService(std::shared_ptr<PreferencesStore> preferences,
                std::shared_ptr<CredentialStore> credentials,
                ContextProvider context = &utils::PlatformContext::current);

  // Fails on a stored text that is not a valid configuration and on a token
  // file that exists but cannot be read as UTF-8 text.
  [[nodiscard]] QCoro::Task<models::AppConfig> load();
  [[nodiscard]] QCoro::Task<> save(models::AppConfig config);
  // The record with the token of the manager's token file, saved, when that
  // token is new; else the record unchanged.
  [[nodiscard]] QCoro::Task<models::AppConfig> syncAdminTokenFromBackend(models::AppConfig config);
  [[nodiscard]] QCoro::Task<> clearAdminToken();

private:
  [[nodiscard]] QCoro::Task<models::AppConfig> applyDefaults(models::AppConfig config);
  [[nodiscard]] QCoro::Task<QString> readAdminTokenFromFiles(QString dataDir, QString managerPath);
  [[nodiscard]] static QString readTokenFile(const QString& path);
  [[nodiscard]] QCoro::Task<> persistAdminToken(QString token);

  [[nodiscard]] static QString defaultManagerPath(const utils::PlatformContext& context);
  [[nodiscard]] static std::optional<QString>
  managerPathFromExecutable(const utils::PlatformContext& context);
  [[nodiscard]] static QString defaultDataDir(const std::optional<QString>& executable,
                                              const QString& managerPath,
                                              const utils::PlatformContext& context);

  std::shared_ptr<PreferencesStore> preferences_;
  std::shared_ptr<CredentialStore> credentials_;
  ContextProvider context_;
};

} // namespace services
