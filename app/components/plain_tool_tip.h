#pragma once

#include <QString>

class QWidget;

namespace components {

// A tooltip that shows `text` exactly as written. Qt reads a tooltip as rich
// text whenever it looks like markup, so a title such as "Refactor <div>"
// would lose its tag and "<img src=...>" would load a file; this one is
// always rich text holding the escaped text, with spaces and line breaks
// kept. An empty text gives an empty tooltip (none shown).
[[nodiscard]] QString plainToolTip(const QString& text);

// Sets the widget's tooltip to plainToolTip(text): every tooltip goes this way.
void setPlainToolTip(QWidget* widget, const QString& text);

} // namespace components
