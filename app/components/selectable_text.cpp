/*
 * Turns a read-only text edit into wrapping, selectable text with no frame or background, and
 * gives it sizes a layout can follow. sizeHint pairs the widest unwrapped line with the height
 * that width needs. heightForWidth lays out a copy of the document at the offered width. A width
 * change in resizeEvent makes the layout ask again. showText reapplies the line height to new
 * text.
 */
#include "components/selectable_text.h"

#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QFontMetricsF>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

namespace components {
namespace {

constexpr int kPercent = 100;

} // namespace

SelectableText::SelectableText(const QString& text, const QFont& font, QRgb color, qreal lineHeight,
                               QWidget* parent)
    : QTextEdit(parent), lineHeight_(lineHeight) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  viewport()->setAutoFillBackground(false);
  // The style sheet and the viewport's disabled auto-fill together let the parent's background
  // show through.
  setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
  theme::AppTheme::setTextLook(this, font, theme::color(color));
  document()->setDefaultFont(font);
  // With no document margin, the text's edges meet the widget's, and the size hints count only the
  // text and the frame.
  document()->setDocumentMargin(0);
  showText(text);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void SelectableText::showText(const QString& text) {
  setPlainText(text);
  if (lineHeight_ > 0) {
    QTextBlockFormat spacing;
    // Qt's proportional line height is in percent, so a lineHeight of 1.5 becomes 150.
    spacing.setLineHeight(lineHeight_ * kPercent, QTextBlockFormat::ProportionalHeight);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
  }
  updateGeometry();
}

int SelectableText::naturalWidth() const {
  const QFontMetricsF metrics(document()->defaultFont());
  qreal widest = 0;
  for (const QString& line : toPlainText().split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  // Takes the widest of the lines split at line breaks, rounded up, plus the frame on both sides.
  return static_cast<int>(std::ceil(widest)) + 2 * frameWidth();
}

int SelectableText::heightForWidth(int width) const {
  // A clone is laid out so that measuring never changes the width of the document on screen. The
  // width is kept at 1 or more, so a zero or negative width still lays out.
  const std::unique_ptr<QTextDocument> laidOut(document()->clone());
  laidOut->setTextWidth(std::max(1, width - 2 * frameWidth()));
  return static_cast<int>(std::ceil(laidOut->size().height())) + 2 * frameWidth();
}

QSize SelectableText::sizeHint() const {
  const int width = naturalWidth();
  return {width, heightForWidth(width)};
}

QSize SelectableText::minimumSizeHint() const {
  // Any width will do, the text wraps to it; and one line is the least height
  // (a text area's own minimum is several lines, which a short value leaves
  // empty).
  return {0, QFontMetrics(document()->defaultFont()).lineSpacing()};
}

void SelectableText::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  if (event->oldSize().width() != event->size().width()) {
    updateGeometry(); // a new width is a new height
  }
}

} // namespace components
