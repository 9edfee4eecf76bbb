/*
 * Captures the running process's environment, executable path and working folder into a
 * PlatformContext.
 */
#include "utils/platform_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace utils {

PlatformContext PlatformContext::current() {
  PlatformContext context;
  context.environment = QProcessEnvironment::systemEnvironment();
  if (QCoreApplication::instance() != nullptr) {
    const QString path = QCoreApplication::applicationFilePath();
    // canonicalFilePath is empty when the file cannot be resolved, and then the unresolved path is
    // kept.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    context.executablePath = resolved.isEmpty() ? path : resolved;
  }
  context.currentDir = QDir::currentPath();
  return context;
}

} // namespace utils
