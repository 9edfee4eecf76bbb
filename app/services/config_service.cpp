/*
 * Reads and writes the configuration through the preferences and credential stores, and fills in
 * the defaults that the stored record leaves empty. load() moves the legacy configuration key and
 * any plain-text token into their current places. applyDefaults() then fills the manager path and
 * data folder, and lets a token read from the manager's token files override the stored one,
 * writing it to the credential store when it differs. save() writes the token first, then removes
 * the plain-text keys and writes the configuration JSON.
 */
#include "services/config_service.h"

#include "models/errors.h"
#include "models/json_read.h"
#include "services/credential_store.h"
#include "services/preferences_store.h"
#include "utils/app_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace services {
namespace {

using models::AppConfig;
using utils::AppPaths;
using utils::PlatformContext;

QString key(const char* name) {
  return QString::fromLatin1(name);
}

// How far up from the application's folder a manager checkout is looked for.
constexpr int kManagerSearchDepth = 12;

QString siblingManager(const QString& folder) {
  return AppPaths::normalize(
      AppPaths::join(AppPaths::join(folder, QStringLiteral("..")), QStringLiteral("manager")));
}

QString childManager(const QString& folder) {
  return AppPaths::join(folder, QStringLiteral("manager"));
}

} // namespace

ConfigService::ConfigService(std::shared_ptr<PreferencesStore> preferences,
                             std::shared_ptr<CredentialStore> credentials, ContextProvider context)
    : preferences_(std::move(preferences)), credentials_(std::move(credentials)),
      context_(std::move(context)) {}

QCoro::Task<AppConfig> ConfigService::load() {
  std::optional<QString> text = preferences_->readText(key(kConfigKey));
  // The current key wins. Only when it is absent is the legacy text copied under the current key
  // and the legacy key removed, so the move happens once.
  if (!text) {
    text = preferences_->readText(key(kLegacyConfigKey));
    if (text) {
      preferences_->writeText(key(kConfigKey), *text);
      preferences_->remove(key(kLegacyConfigKey));
    }
  }
  // No stored text gives a default record. A stored text that cannot be parsed makes load() fail.
  AppConfig config =
      text ? AppConfig::fromJson(models::json::parse(text->toStdString())) : AppConfig();

  QString token;
  try {
    token = (co_await credentials_->read(key(kSecureTokenKey))).value_or(QString());
  } catch (const std::exception&) {
    token.clear(); // an unreadable credential store means no stored token
  }

  if (token.isEmpty()) {
    // The legacy key is consulted only when the current plain-text key is absent. An empty value
    // under the current key counts as present.
    const QString legacy =
        preferences_->readText(key(kTokenKey))
            .value_or(preferences_->readText(key(kLegacyTokenKey)).value_or(QString()));
    if (!legacy.isEmpty()) {
      // Move the token out of the plain-text preferences; a failure stops the
      // move where it is and the token is still used for this run.
      try {
        co_await credentials_->write(key(kSecureTokenKey), legacy);
        preferences_->remove(key(kTokenKey));
        preferences_->remove(key(kLegacyTokenKey));
      } catch (const std::exception&) {
      }
    }
    token = legacy;
  }
  if (!token.isEmpty()) {
    config = config.copyWith({.adminToken = token});
  }
  co_return co_await applyDefaults(config);
}

QCoro::Task<AppConfig> ConfigService::applyDefaults(AppConfig config) {
  const PlatformContext context = context_();
  const std::optional<QString> executable = AppPaths::resolveBackendBinary(context);

  QString managerPath = config.managerPath();
  if (managerPath.isEmpty()) {
    // With a resolved backend executable no manager checkout is needed, so the path stays empty.
    // Otherwise the default search supplies one.
    managerPath = executable ? QString() : defaultManagerPath(context);
  }
  QString dataDir = config.dataDir();
  if (dataDir.isEmpty()) {
    dataDir = defaultDataDir(executable, managerPath, context);
  }

  const QString storedToken = config.adminToken();
  const QString fileToken = co_await readAdminTokenFromFiles(dataDir, managerPath);
  // A token found in a file overrides the stored one, so a token the manager wrote replaces a
  // different saved token.
  const QString token = fileToken.isEmpty() ? storedToken : fileToken;

  // The filled-in paths stay unsaved until the user saves the settings.
  const AppConfig result =
      config.copyWith({.adminToken = token, .managerPath = managerPath, .dataDir = dataDir});
  // Only a token that differs from the stored one is written. persistAdminToken() swallows a
  // failure there.
  if (!token.isEmpty() && token != storedToken) {
    co_await persistAdminToken(token);
  }
  co_return result;
}

QCoro::Task<QString> ConfigService::readAdminTokenFromFiles(QString dataDir, QString managerPath) {
  const PlatformContext context = context_();
  const QStringList extra{AppPaths::join(defaultManagerPath(context), QStringLiteral("data"))};
  for (const QString& path :
       AppPaths::adminTokenFileCandidates(dataDir, extra, managerPath, context)) {
    // The first non-empty file wins. A file that exists but cannot be opened or decoded throws and
    // ends the search.
    const QString token = readTokenFile(path);
    if (!token.isEmpty()) {
      co_return token;
    }
  }
  co_return QString();
}

QString ConfigService::readTokenFile(const QString& path) {
  // A missing path or a directory gives an empty token, not an error.
  if (!QFileInfo(path).isFile()) {
    return {};
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot read the token file " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    throw models::DecodeError("The token file " + path.toStdString() + " is not valid UTF-8 text");
  }
  return text.trimmed();
}

QCoro::Task<> ConfigService::persistAdminToken(QString token) {
  try {
    co_await credentials_->write(key(kSecureTokenKey), token);
  } catch (const std::exception&) {
    // The token is in use for this run either way; the file supplies it again.
  }
}

QCoro::Task<> ConfigService::save(AppConfig config) {
  // An empty token leaves the credential store untouched; only clearAdminToken() removes it there.
  if (!config.adminToken().isEmpty()) {
    co_await credentials_->write(key(kSecureTokenKey), config.adminToken());
  }
  // If the write above throws, neither the plain-text keys nor the configuration are touched.
  preferences_->remove(key(kTokenKey));
  preferences_->remove(key(kLegacyTokenKey));
  preferences_->writeText(key(kConfigKey), models::json::toQString(config.toJson().dump()));
}

QCoro::Task<AppConfig> ConfigService::syncAdminTokenFromBackend(AppConfig config) {
  const QString fileToken =
      co_await readAdminTokenFromFiles(config.dataDir(), config.managerPath());
  if (fileToken.isEmpty() || fileToken == config.adminToken()) {
    co_return config;
  }
  const AppConfig next = config.copyWith({.adminToken = fileToken});
  co_await persistAdminToken(fileToken);
  // The token is written twice: persistAdminToken() swallows a failure, but save() lets it through
  // to the caller.
  co_await save(next);
  co_return next;
}

QCoro::Task<> ConfigService::clearAdminToken() {
  co_await credentials_->remove(key(kSecureTokenKey));
  preferences_->remove(key(kTokenKey));
  preferences_->remove(key(kLegacyTokenKey));
}

QString ConfigService::defaultManagerPath(const PlatformContext& context) {
  // A variable counts only when its folder passes hasManagerDist; a set variable naming any other
  // folder is skipped.
  for (const char* name : {"QUILLMARK_MANAGER", "WRENFIELDLITE_MANAGER"}) {
    const QString value = context.environment.value(key(name));
    if (!value.isEmpty() && AppPaths::hasManagerDist(value)) {
      return AppPaths::normalize(value);
    }
  }
  if (const auto found = managerPathFromExecutable(context)) {
    return *found;
  }
  const QString sibling = siblingManager(context.currentDir);
  for (const QString& candidate : {sibling, childManager(context.currentDir)}) {
    if (AppPaths::hasManagerDist(candidate)) {
      return candidate;
    }
  }
  // If no candidate passes, the sibling of the current folder is still returned.
  return sibling;
}

std::optional<QString> ConfigService::managerPathFromExecutable(const PlatformContext& context) {
  if (context.executablePath.isEmpty()) {
    return std::nullopt;
  }
  QString folder = QFileInfo(context.executablePath).path();
  // Climbs at most 12 folders, checking a sibling and a child named manager at each. It stops
  // early at the root, where parentDir returns the folder itself.
  for (int examined = 0; examined < kManagerSearchDepth; ++examined) {
    for (const QString& candidate : {siblingManager(folder), childManager(folder)}) {
      if (AppPaths::hasManagerDist(candidate)) {
        return candidate;
      }
    }
    const QString parent = AppPaths::parentDir(folder);
    if (parent == folder) {
      break; // the root
    }
    folder = parent;
  }
  return std::nullopt;
}

QString ConfigService::defaultDataDir(const std::optional<QString>& executable,
                                      const QString& managerPath, const PlatformContext& context) {
  const QString installed = AppPaths::installedDataDir(context);
  // With a backend executable the installed data folder wins. Otherwise the manager's data folder
  // is used, and the installed one only when no manager path is known.
  if (executable && !installed.isEmpty()) {
    return installed;
  }
  if (!managerPath.isEmpty()) {
    return AppPaths::join(managerPath, QStringLiteral("data"));
  }
  return installed;
}

} // namespace services
