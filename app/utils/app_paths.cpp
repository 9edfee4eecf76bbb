/*
 * Works out, from a PlatformContext's platform, environment, executable path and current folder,
 * where the manager's executable, data, admin-token files and working folder are, and which
 * environment the manager is started with. The installed layout forms one chain: installedDataDir
 * builds <prefix>/data, installedPrefixDir takes the parent of that back, installedBinDir adds
 * bin, and the installed candidate list adds the executable name. resolveBackendBinary and
 * hasManagerDist look at the disk. Everything else is text built with join, normalize and
 * parentDir.
 */
#include "utils/app_paths.h"

#include "models/app_config.h"
#include "utils/path_utils.h"

#include <QDir>
#include <QFileInfo>

namespace utils {
namespace {

constexpr auto kAppFolder = "QuillmarkLite";
constexpr auto kManagerName = "quillmark-lite";
constexpr auto kTokenFile = "admin-token";

QString managerFileName(Platform platform) {
  const QString name = QString::fromLatin1(kManagerName);
  // Only Windows gets the .exe suffix. The same name serves both the bundled and the installed
  // candidates.
  return platform == Platform::Windows ? name + QStringLiteral(".exe") : name;
}

// The value of a variable that is set and not empty.
std::optional<QString> nonEmptyVariable(const QProcessEnvironment& environment,
                                        const QString& name) {
  const QString value = environment.value(name);
  // Empty and unset are treated alike, so a cleared variable never yields an empty path.
  return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

QString AppPaths::join(const QString& base, const QString& part) {
  if (base.isEmpty()) {
    return part;
  }
  // Only one trailing slash is checked: join("a", "b") and join("a/", "b") both give "a/b". A part
  // that begins with a slash is not trimmed.
  return base.endsWith(u'/') ? base + part : base + u'/' + part;
}

QString AppPaths::normalize(const QString& path) {
  // The empty text is returned as it is rather than being passed through cleanPath.
  return path.isEmpty() ? path : QDir::cleanPath(path);
}

QString AppPaths::parentDir(const QString& path) {
  // Normalising first drops a trailing slash, so "/x/data/" gives "/x" rather than "/x/data".
  return QFileInfo(normalize(path)).path();
}

// HOME; only when HOME is not set at all, USERPROFILE; then APPDATA. A
// variable that is set but empty means no home (the next one is not tried).
std::optional<QString> AppPaths::homeDir(const Context& context) {
  for (const char* name : {"HOME", "USERPROFILE", "APPDATA"}) {
    const QString variable = QString::fromLatin1(name);
    // The first variable that is present decides, even when it is empty, which is why contains is
    // tested before the value is read.
    if (context.environment.contains(variable)) {
      return nonEmptyVariable(context.environment, variable);
    }
  }
  return std::nullopt;
}

QString AppPaths::installedDataDir(const Context& context) {
  const QString folder = QString::fromLatin1(kAppFolder);
  QString prefix;
  switch (context.platform) {
  case Platform::MacOS:
    if (const auto home = homeDir(context)) {
      prefix =
          join(join(join(*home, QStringLiteral("Library")), QStringLiteral("Application Support")),
               folder);
    }
    break;
  case Platform::Linux:
    // XDG_DATA_HOME counts only when it is set, non-empty and absolute. Otherwise the home folder
    // is used.
    if (const auto xdg = nonEmptyVariable(context.environment, QStringLiteral("XDG_DATA_HOME"));
        xdg && QDir::isAbsolutePath(*xdg)) {
      prefix = join(*xdg, folder);
    } else if (const auto home = homeDir(context)) {
      prefix = join(join(join(*home, QStringLiteral(".local")), QStringLiteral("share")), folder);
    }
    break;
  case Platform::Windows:
    // Windows uses APPDATA alone, with no home-folder fallback.
    if (const auto appData = nonEmptyVariable(context.environment, QStringLiteral("APPDATA"))) {
      prefix = join(*appData, folder);
    }
    break;
  }
  // Example on Linux with HOME=/home/u and no XDG_DATA_HOME:
  // /home/u/.local/share/QuillmarkLite/data. With no usable variable the result is empty, and the
  // prefix and bin folders are then none.
  return prefix.isEmpty() ? QString() : join(prefix, QStringLiteral("data"));
}

std::optional<QString> AppPaths::installedPrefixDir(const Context& context) {
  const QString dataDir = installedDataDir(context);
  // The parent of <prefix>/data is the prefix, normalised.
  return dataDir.isEmpty() ? std::nullopt : std::optional<QString>(parentDir(dataDir));
}

std::optional<QString> AppPaths::installedBinDir(const Context& context) {
  const auto prefix = installedPrefixDir(context);
  return prefix ? std::optional<QString>(join(*prefix, QStringLiteral("bin"))) : std::nullopt;
}

QStringList AppPaths::bundledBackendBinaryCandidates(const Context& context) {
  const QString exeDir = QFileInfo(context.executablePath).path();
  const QString name = managerFileName(context.platform);
  switch (context.platform) {
  case Platform::MacOS:
    // normalize resolves the "..": an executable in /a/Contents/MacOS gives
    // /a/Contents/Resources/quillmark-lite.
    return {normalize(
        join(join(join(exeDir, QStringLiteral("..")), QStringLiteral("Resources")), name))};
  case Platform::Linux:
    return {
        normalize(join(join(join(exeDir, QStringLiteral("..")), QStringLiteral("libexec")), name))};
  case Platform::Windows:
    return {normalize(join(exeDir, name))};
  }
  // Reached only for a platform value outside the three cases.
  return {};
}

QStringList AppPaths::installedBackendBinaryCandidates(const Context& context) {
  const auto bin = installedBinDir(context);
  return bin ? QStringList{join(*bin, managerFileName(context.platform))} : QStringList{};
}

std::optional<QString> AppPaths::resolveBackendBinary(const Context& context) {
  for (const QString& candidate :
       bundledBackendBinaryCandidates(context) + installedBackendBinaryCandidates(context)) {
    if (QFileInfo(candidate).isFile()) {
      return candidate;
    }
  }
  return std::nullopt;
}

bool AppPaths::hasManagerDist(const QString& dir) {
  return QFileInfo(join(join(dir, QStringLiteral("dist")), QStringLiteral("index.js"))).isFile();
}

QStringList AppPaths::adminTokenFileCandidates(const QString& dataDir,
                                               const QStringList& extraDataDirs,
                                               const QString& managerPath, const Context& context) {
  const QString file = QString::fromLatin1(kTokenFile);
  QStringList candidates;
  const auto add = [&candidates](const QString& path) {
    // Duplicates are compared as text, and the first position is kept.
    if (!candidates.contains(path)) {
      candidates << path;
    }
  };
  if (!dataDir.isEmpty()) {
    add(join(dataDir, file));
  }
  if (!managerPath.isEmpty()) {
    // The data subfolder inside the manager's folder.
    add(join(join(managerPath, QStringLiteral("data")), file));
  }
  // This is added even when the installed data folder is empty, in which case join yields the bare
  // file name.
  add(join(installedDataDir(context), file));
  for (const QString& extra : extraDataDirs) {
    add(join(extra, file));
  }
  return candidates;
}

QString AppPaths::backendWorkingDir(const QString& dataDir, const QString& managerPath,
                                    const Context& context) {
  // The order of preference is the parent of the data folder, then the installed prefix, then the
  // manager folder, then the context's current folder.
  if (!dataDir.isEmpty()) {
    return parentDir(dataDir);
  }
  if (const auto prefix = installedPrefixDir(context)) {
    return *prefix;
  }
  if (!managerPath.isEmpty()) {
    return managerPath;
  }
  return context.currentDir;
}

QProcessEnvironment AppPaths::backendEnvironment(const models::AppConfig& config,
                                                 const Context& context) {
  QProcessEnvironment environment = context.environment;
  // insert replaces any value inherited from the application's environment, so an existing
  // NODE_OPTIONS is overwritten, not extended.
  environment.insert(QStringLiteral("NODE_OPTIONS"), QStringLiteral("--experimental-sqlite"));
  environment.insert(QStringLiteral("QUILLMARK_HEADLESS"), QStringLiteral("1"));
  environment.insert(QStringLiteral("QUILLMARK_HOST"), config.host());
  environment.insert(QStringLiteral("QUILLMARK_PORT"), QString::number(config.port()));
  // The data folder and the database path are set together, and only when a data folder is
  // configured.
  if (!config.dataDir().isEmpty()) {
    environment.insert(QStringLiteral("QUILLMARK_DATA_DIR"), config.dataDir());
    environment.insert(QStringLiteral("QUILLMARK_DB_PATH"),
                       join(config.dataDir(), QString::fromLatin1(kDatabaseFile)));
  }
  const std::pair<const char*, const QString&> watchPaths[] = {
      {"QUILLMARK_CURSOR_PATHS", config.cursorWatchPaths()},
      {"QUILLMARK_CLAUDE_PATHS", config.claudeWatchPaths()},
      {"QUILLMARK_WARP_PATHS", config.warpWatchPaths()},
      {"QUILLMARK_WINDSURF_PATHS", config.windsurfWatchPaths()},
      {"QUILLMARK_CLINE_PATHS", config.clineWatchPaths()},
      {"QUILLMARK_AIDER_PATHS", config.aiderWatchPaths()},
      {"QUILLMARK_CONTINUE_PATHS", config.continueWatchPaths()},
      {"QUILLMARK_COPILOT_PATHS", config.copilotWatchPaths()},
  };
  for (const auto& [name, value] : watchPaths) {
    // An empty list leaves the variable as the application's environment had it, which may be set,
    // rather than clearing it.
    if (!value.isEmpty()) {
      environment.insert(QString::fromLatin1(name), value);
    }
  }
  return environment;
}

} // namespace utils
