#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace utils {

enum class Platform { Linux, MacOS, Windows };

// What the path rules read from the running process: its environment, the
// resolved path of its executable and its current folder. `current()` reads
// them at the moment of the call; tests hand in their own.
struct PlatformContext {
  QProcessEnvironment environment;
  QString executablePath;
  QString currentDir;
  Platform platform = hostPlatform();

  [[nodiscard]] static PlatformContext current();
  [[nodiscard]] static constexpr Platform hostPlatform() {
#if defined(Q_OS_MACOS)
    return Platform::MacOS;
#elif defined(Q_OS_WIN)
    return Platform::Windows;
#else
    return Platform::Linux;
#endif
  }
};

} // namespace utils
