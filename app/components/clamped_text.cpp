/*
 * Fits text into at most maxLines lines wrapped at the given width, ending the last line with an
 * ellipsis when more text remains, and returns the lines joined by newlines.
 */
#include "components/clamped_text.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>

namespace components {

QString clampToLines(const QString& text, const QFont& font, qreal width, int maxLines) {
  // simplified() folds runs of whitespace and newlines into single spaces, so the layout's line
  // offsets index into flat directly.
  const QString flat = text.simplified();
  if (flat.isEmpty() || maxLines <= 0) {
    return {};
  }
  QTextLayout layout(flat, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // Example with maxLines 3: the first two lines are taken as the layout wraps them, and the
    // third receives everything left.
    if (lines.size() == maxLines - 1) {
      // The last line allowed takes the rest, cut where it no longer fits.
      lines << QFontMetricsF(font).elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    lines << flat.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

} // namespace components
