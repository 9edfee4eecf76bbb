/*
 * Makes a label of a bar glyph, a space and the upper-cased title, styled once in the constructor
 * with the small semibold accent font.
 */
#include "components/cursor_section_header.h"

#include "theme/app_fonts.h"
#include "theme/app_theme.h"

namespace components {
namespace {

constexpr int kSize = 11;
constexpr int kWeight = 600;
constexpr qreal kLetterSpacing = 0.4;

} // namespace

CursorSectionHeader::CursorSectionHeader(const QString& title, QWidget* parent)
    : QLabel(QStringLiteral("┃ ") + title.toUpper(), parent) {
  theme::AppTheme::setTextLook(this, theme::AppFonts::sans(kSize, kWeight, kLetterSpacing),
                               theme::color(theme::fixed::kAccent));
}

} // namespace components
