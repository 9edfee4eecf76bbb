#include "services/platform_file_ops.h"

#include "models/errors.h"
#include "utils/app_paths.h"
#include "utils/path_utils.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace services {

void deleteSqliteDatabaseFiles(const QString& dataDir, const QString& currentDir) {
  const QString dir = utils::resolveSafeDataDir(dataDir, currentDir);
  // Qt writes "/" on every platform; only the root itself ends with one.
  const QString inside = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
  for (const QString& name : utils::databaseFileNames()) {
    const QString path = utils::AppPaths::join(dir, name);
    const QFileInfo file(path);
    // Follows links: a dangling link or a folder of that name is no database file.
    if (!file.exists() || file.isDir()) {
      continue;
    }
    const QString resolved = file.canonicalFilePath();
    if (resolved != dir && !resolved.startsWith(inside)) {
      throw models::StateError("File outside data directory: " + resolved.toStdString());
    }
    QFile target(path);
    if (!target.remove()) {
      throw std::runtime_error("Cannot delete " + path.toStdString() + ": " +
                               target.errorString().toStdString());
    }
  }
}

} // namespace services
