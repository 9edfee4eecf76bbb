/*
 * Escapes the text and wraps it in a paragraph that keeps white space, so Qt always reads the
 * tooltip as rich text whose visible content is exactly the given text.
 */
#include "components/plain_tool_tip.h"

#include <QWidget>

namespace components {

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) {
    return {};
  }
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) {
  widget->setToolTip(plainToolTip(text));
}

} // namespace components
