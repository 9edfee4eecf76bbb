#pragma once

#include <QFont>
#include <QString>

namespace components {

// The text wrapped to `width` in at most `maxLines` lines, joined by "\n"; the
// last line ends in "…" when the text goes on. Runs of white space, line
// breaks included, count as one space, so a multi-line log message does not
// spend the lines on blank ones.
[[nodiscard]] QString clampToLines(const QString& text, const QFont& font, qreal width,
                                   int maxLines);

} // namespace components
