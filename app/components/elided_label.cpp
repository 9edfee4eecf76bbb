#include "components/elided_label.h"

#include "components/clamped_text.h"
#include "components/plain_tool_tip.h"

#include <algorithm>

namespace components {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  // What it shows comes from outside (titles, names from the logs): never markup.
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
  if (text == full_ && !QLabel::text().isNull()) {
    return;
  }
  full_ = text;
  elide();
}

void ElidedLabel::setMaxLines(int lines) {
  maxLines_ = std::max(1, lines);
  elide();
}

QSize ElidedLabel::minimumSizeHint() const {
  // Any width will do: the text is cut to fit.
  return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() {
  const QString shown = maxLines_ == 1 ? fontMetrics().elidedText(full_, Qt::ElideRight, width())
                                       : clampToLines(full_, font(), width(), maxLines_);
  setText(shown);
  // Wrapped lines differ from the text only in where the breaks fall.
  const bool cut = maxLines_ == 1 ? shown != full_
                                  : QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')) !=
                                        full_.simplified();
  setPlainToolTip(this, cut ? full_ : QString());
}

} // namespace components
