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
  // The colour emoji face every text face falls back to, so that a title typed
  // with emoji shows them rather than boxes. It is a system font (Debian's
  // fonts-noto-color-emoji, installed by scripts/bootstrap), not a bundled one:
  // it weighs about 10 MB. Without it the text still shows, emoji as boxes.
  static inline const QString kEmoji = QStringLiteral("Noto Color Emoji");

  // Adds every bundled font to the application's font database. Returns one
  // line per font that could not be registered; start-up goes on without it.
  [[nodiscard]] static QStringList registerBundledFonts();

  // Whether the colour emoji face is installed.
  [[nodiscard]] static bool hasEmojiFace();

  // A font of the family at a pixel size and a CSS weight (100..900); glyphs
  // the family lacks come from the emoji face first, then the system's.
  [[nodiscard]] static QFont sans(qreal pixelSize, int weight = 400, qreal letterSpacing = 0);
  [[nodiscard]] static QFont mono(qreal pixelSize, int weight = 400);
  // The platform's own monospaced face (the generic "monospace" family), for
  // timing figures that should read like a terminal rather than the chrome.
  [[nodiscard]] static QFont systemMono(qreal pixelSize, int weight = 400);
  [[nodiscard]] static QFont icons(qreal pixelSize);
};

} // namespace theme
