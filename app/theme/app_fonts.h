#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace theme {

// The bundled font families, compiled into the binary as resources.
class AppFonts final {
public:
  static inline const QString kSans = QStringLiteral("Plus Jakarta Sans");
  static inline const QString kMono = QStringLiteral("JetBrains Mono");
  static inline const QString kIcons = QStringLiteral("Material Icons");

  // Adds every bundled font to the application's font database. Returns one
  // line per font that could not be registered; start-up goes on without it.
  [[nodiscard]] static QStringList registerBundledFonts();

  // A font of the family at a pixel size and a CSS weight (100..900).
  [[nodiscard]] static QFont sans(qreal pixelSize, int weight = 400, qreal letterSpacing = 0);
  [[nodiscard]] static QFont mono(qreal pixelSize, int weight = 400);
  // The platform's own monospaced face (the generic "monospace" family), for
  // timing figures that should read like a terminal rather than the chrome.
  [[nodiscard]] static QFont systemMono(qreal pixelSize, int weight = 400);
  [[nodiscard]] static QFont icons(qreal pixelSize);
};

} // namespace theme
