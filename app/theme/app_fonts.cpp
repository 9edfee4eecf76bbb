#include "theme/app_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>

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

// The face of the font database that `family` stands for. A generic name such
// as "monospace" is no face of the database but an alias the platform maps to
// one; in a list of families Qt passes over a name it does not know and takes
// the next one, the emoji face, whose keycap bases give it figures: every
// digit would come out in it, wide, small and faint, between letters of a
// fallback face. So an alias is resolved first (Qt keeps the faces it loaded,
// so asking again is cheap).
QString concreteFamily(const QString& family, QFont::StyleHint hint) {
  if (QFontDatabase::hasFamily(family)) {
    return family;
  }
  QFont alone(family);
  alone.setStyleHint(hint);
  return QFontInfo(alone).family();
}

QFont makeFont(const QString& family, qreal pixelSize, int weight,
               QFont::StyleHint hint = QFont::AnyStyle) {
  QFont font;
  font.setStyleHint(hint);
  // The emoji face comes right after the family: left to the system's own
  // fallbacks, an emoji lands in whatever face claims it first (a box, or a
  // stray symbol of a fallback face).
  font.setFamilies({concreteFamily(family, hint), AppFonts::kEmoji});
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
  return makeFont(kMono, pixelSize, weight, QFont::Monospace);
}

QFont AppFonts::systemMono(qreal pixelSize, int weight) {
  return makeFont(kGenericMono, pixelSize, weight, QFont::Monospace);
}

QFont AppFonts::icons(qreal pixelSize) {
  QFont font = makeFont(kIcons, pixelSize, 400);
  font.setFamilies({kIcons}); // glyph names only: nothing to fall back to
  // Glyphs are addressed by code point; no kerning or ligatures needed.
  font.setKerning(false);
  return font;
}

} // namespace theme
