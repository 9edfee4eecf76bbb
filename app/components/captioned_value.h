#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

namespace components {

// A figure with its caption: the caption upper-cased in small bold muted
// letters, the value below it in the given face. As wide as its content.
class CaptionedValue final : public QWidget {
public:
  CaptionedValue(const QString& caption, const QFont& valueFont, QWidget* parent = nullptr);

  void setValue(const QString& value);
  [[nodiscard]] QString caption() const;
  [[nodiscard]] QString value() const;

private:
  QLabel* caption_;
  QLabel* value_;
};

} // namespace components
