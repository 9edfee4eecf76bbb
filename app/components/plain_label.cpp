/*
 * Makes a label in plain-text mode, so characters that look like markup are shown as written. The
 * label has no parent until the caller places it.
 */
#include "components/plain_label.h"

#include "theme/app_theme.h"

#include <QLabel>

namespace components {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wrap) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  theme::AppTheme::setTextLook(label, font, color);
  return label;
}

} // namespace components
