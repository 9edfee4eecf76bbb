#pragma once

#include "utils/platform_context.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace models {
class AppConfig;
}

namespace utils {

// Where the manager lives on this machine and how it is launched: the
// per-user installed layout, the executable inside the application's own
// install, the admin-token files, the working folder and the environment.
// Nothing is kept: every answer reads the disk and the context when asked.
//
//   installed prefix   macOS: ~/Library/Application Support/QuillmarkLite
//                      Linux: $XDG_DATA_HOME/QuillmarkLite (absolute) or
//                      ~/.local/share/QuillmarkLite Windows: %APPDATA%/QuillmarkLite
//   bundled manager    macOS: <exe dir>/../Resources/quillmark-lite
//                      Linux: <exe dir>/../libexec/quillmark-lite
//                      Windows: <exe dir>/quillmark-lite.exe
class AppPaths final {
public:
  using Context = PlatformContext;

  [[nodiscard]] static QString installedDataDir(const Context& context = Context::current());
  [[nodiscard]] static std::optional<QString>
  installedPrefixDir(const Context& context = Context::current());
  [[nodiscard]] static std::optional<QString>
  installedBinDir(const Context& context = Context::current());
  [[nodiscard]] static QStringList
  bundledBackendBinaryCandidates(const Context& context = Context::current());
  [[nodiscard]] static QStringList
  installedBackendBinaryCandidates(const Context& context = Context::current());
  // The first candidate that exists as a file, bundled before installed.
  [[nodiscard]] static std::optional<QString>
  resolveBackendBinary(const Context& context = Context::current());

  // Whether the folder holds a built manager checkout (dist/index.js).
  [[nodiscard]] static bool hasManagerDist(const QString& dir);

  // The files in which the manager may have left its admin token, most
  // specific first, each path once.
  [[nodiscard]] static QStringList
  adminTokenFileCandidates(const QString& dataDir, const QStringList& extraDataDirs,
                           const QString& managerPath, const Context& context = Context::current());

  [[nodiscard]] static QString backendWorkingDir(const QString& dataDir, const QString& managerPath,
                                                 const Context& context = Context::current());

  // The application's environment plus what the manager needs to know.
  [[nodiscard]] static QProcessEnvironment
  backendEnvironment(const models::AppConfig& config, const Context& context = Context::current());

  // Path text helpers shared by the path rules: joining onto an empty text
  // gives the part alone; normalising resolves "." and ".." without the disk.
  [[nodiscard]] static QString join(const QString& base, const QString& part);
  [[nodiscard]] static QString normalize(const QString& path);
  [[nodiscard]] static QString parentDir(const QString& path);

private:
  [[nodiscard]] static std::optional<QString> homeDir(const Context& context);
};

} // namespace utils
