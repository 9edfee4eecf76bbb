#pragma once

#include <QLabel>
#include <QString>

namespace components {

// A label that cuts its text with an ellipsis to whatever width it is given
// (fixed, or what its layout leaves): on one line, or wrapped onto at most
// `maxLines` lines, always as plain text. The whole text is its tooltip when it
// is cut.
class ElidedLabel final : public QLabel {
  Q_OBJECT

public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  void setFullText(const QString& text);
  [[nodiscard]] const QString& fullText() const { return full_; }
  void setMaxLines(int lines);

  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void elide();

  QString full_;
  int maxLines_ = 1;
};

} // namespace components
