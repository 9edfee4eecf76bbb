/*
 * Checks that labels show text literally by comparing pixels: a fresh label copies the original's
 * look and size but takes a chosen text format, and its image must match exactly.
 */
#include "support/plain_text.h"

#include "support/pixels.h"

#include <QLabel>

namespace test_support {
namespace {

QImage drawnAs(const QLabel& label, const QString& text, Qt::TextFormat format) {
  QLabel copy;
  copy.setTextFormat(format);
  copy.setText(text);
  copy.setFont(label.font());
  copy.setPalette(label.palette());
  copy.setAlignment(label.alignment());
  copy.setWordWrap(label.wordWrap());
  copy.setIndent(label.indent());
  copy.setMargin(label.margin());
  copy.setTextInteractionFlags(label.textInteractionFlags());
  copy.setSizePolicy(label.sizePolicy());
  copy.setContentsMargins(label.contentsMargins());
  // Matching the original's size matters because images of different sizes never compare equal.
  copy.resize(label.size());
  return render(copy);
}

} // namespace

const QStringList& markupLikeTitles() {
  static const QStringList titles{
      QStringLiteral("Wrap output in <code> tags"),
      QStringLiteral("<b>Bold</b> claims about <i>style</i>"),
      QStringLiteral("Fix if a < b && c > d"),
      QStringLiteral("<p>Use &amp; and &lt; literally"),
      QStringLiteral("<img src=x> then <br> a break"),
      QStringLiteral("<!doctype html> is not a page"),
  };
  return titles;
}

bool drawsAsPlainText(QLabel& label) {
  // Renders the label as it stands and a copy forced to plain text; any pixel that differs means
  // the text was read as markup.
  return render(label) == drawnAs(label, label.text(), Qt::PlainText);
}

bool guessingWouldChange(const QString& text) {
  QLabel probe;
  // A fixed size, so both renders have the same size and can be compared.
  probe.resize(600, 40);
  return drawnAs(probe, text, Qt::AutoText) != drawnAs(probe, text, Qt::PlainText);
}

} // namespace test_support
