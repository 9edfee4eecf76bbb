#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

namespace components {

// A label that shows its text exactly as given, never as markup, in one font
// and colour; it wraps at word breaks when asked.
[[nodiscard]] QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color,
                                 bool wrap = false);

} // namespace components
