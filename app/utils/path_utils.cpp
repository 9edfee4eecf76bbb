/*
 * Works out the names of the database files and the data directories the manager uses: the
 * directory a reset works in, and a data directory given by the user, checked and made absolute.
 */
#include "utils/path_utils.h"

#include "models/app_config.h"
#include "models/errors.h"
#include "utils/app_paths.h"

#include <QDir>

namespace utils {

QStringList databaseFileNames() {
  const QString database = QString::fromLatin1(kDatabaseFile);
  return {database, database + QStringLiteral("-shm"), database + QStringLiteral("-wal")};
}

QString resetDataDir(const models::AppConfig& config) {
  if (!config.dataDir().isEmpty()) {
    return config.dataDir();
  }
  return AppPaths::join(config.managerPath(), QStringLiteral("data"));
}

QString resolveSafeDataDir(const QString& path, const QString& currentDir) {
  // Trimming comes first, so a path of only spaces counts as empty, and an absolute path with a
  // leading space is still seen as absolute.
  const QString trimmed = path.trimmed();
  if (trimmed.isEmpty()) {
    throw models::ArgumentError("Data directory path is empty");
  }
  if (trimmed.contains(QStringLiteral(".."))) {
    throw models::ArgumentError("Invalid data directory path: " + path.toStdString());
  }
  const QString absolute =
      QDir::isAbsolutePath(trimmed) ? trimmed : AppPaths::join(currentDir, trimmed);
  return QDir::cleanPath(absolute);
}

} // namespace utils
