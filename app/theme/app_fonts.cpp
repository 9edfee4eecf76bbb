#include "theme/app_fonts.h"

#include <QFontDatabase>

#include <array>

namespace theme {
namespace {

constexpr std::array kFontFiles{
    ":/fonts/PlusJakartaSans-Regular.ttf", ":/fonts/PlusJakartaSans-Italic.ttf",
    ":/fonts/PlusJakartaSans-Medium.ttf",  ":/fonts/PlusJakartaSans-SemiBold.ttf",
    ":/fonts/PlusJakartaSans-Bold.ttf",    ":/fonts/JetBrainsMono-Regular.ttf",
    ":/fonts/JetBrainsMono-Medium.ttf",    ":/fonts/JetBrainsMono-SemiBold.ttf",
    ":/fonts/JetBrainsMono-Bold.ttf",      ":/fonts/MaterialIcons-Regular.ttf",
};

const QString kGenericMono = QStringLiteral("monospace");

QFont makeFont(const QString& family, qreal pixelSize, int weight) {
  QFont font;
  // The emoji face comes right after the family: left to the system's own
  // fallbacks, an emoji lands in whatever face claims it first (a box, or a
  // stray symbol of a fallback face).
  font.setFamilies({family, AppFonts::kEmoji});
  font.setPixelSize(qRound(pixelSize));
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

} // namespace

QStringList AppFonts::registerBundledFonts() {
  QStringList failures;
  for (const char* file : kFontFiles) {
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
      failures << QStringLiteral("could not register the font %1").arg(QString::fromLatin1(file));
    }
  }
  return failures;
}

bool AppFonts::hasEmojiFace() {
  return QFontDatabase::families().contains(kEmoji, Qt::CaseInsensitive);
}

QFont AppFonts::sans(qreal pixelSize, int weight, qreal letterSpacing) {
  QFont font = makeFont(kSans, pixelSize, weight);
  if (letterSpacing != 0) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  }
  return font;
}

QFont AppFonts::mono(qreal pixelSize, int weight) {
  return makeFont(kMono, pixelSize, weight);
}

QFont AppFonts::systemMono(qreal pixelSize, int weight) {
  QFont font = makeFont(kGenericMono, pixelSize, weight);
  font.setStyleHint(QFont::Monospace);
  return font;
}

QFont AppFonts::icons(qreal pixelSize) {
  QFont font = makeFont(kIcons, pixelSize, 400);
  font.setFamilies({kIcons}); // glyph names only: nothing to fall back to
  // Glyphs are addressed by code point; no kerning or ligatures needed.
  font.setKerning(false);
  return font;
}

} // namespace theme
