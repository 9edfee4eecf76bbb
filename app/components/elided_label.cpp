#include "components/elided_label.h"

namespace components {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
  if (text == full_ && !QLabel::text().isNull()) {
    return;
  }
  full_ = text;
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
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, width());
  setText(shown);
  setToolTip(shown != full_ ? full_ : QString());
}

} // namespace components
