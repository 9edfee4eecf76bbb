#pragma once

#include <QLabel>
#include <QString>

namespace components {

// A one-line label that cuts its text with an ellipsis to whatever width it
// is given (fixed, or what its layout leaves); the whole text is its tooltip
// when it is cut.
class ElidedLabel final : public QLabel {
  Q_OBJECT

public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  void setFullText(const QString& text);
  [[nodiscard]] const QString& fullText() const { return full_; }

  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void elide();

  QString full_;
};

} // namespace components
