#pragma once

#include <QFont>
#include <QRgb>
#include <QString>
#include <QTextEdit>

namespace components {

// Read-only text the user can select and copy (with the platform's usual
// context menu). It wraps at word boundaries, or anywhere inside a word too
// long for a line (a path, a hash), and is as tall as its text at the width
// it is given; with a maximum height it scrolls inside instead.
class SelectableText final : public QTextEdit {
public:
  // `lineHeight` is a multiple of the font's line spacing; 0 keeps the font's own.
  SelectableText(const QString& text, const QFont& font, QRgb color, qreal lineHeight = 0,
                 QWidget* parent = nullptr);

  [[nodiscard]] QString text() const { return toPlainText(); }
  // Replaces the text, keeping the look (a text area's own setters would
  // drop the line height or read the text as markup).
  void showText(const QString& text);
  // The width of the longest line, unwrapped.
  [[nodiscard]] int naturalWidth() const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  qreal lineHeight_;
};

} // namespace components
