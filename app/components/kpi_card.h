#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace components {

// A static headline figure: the upper-cased label above a ready-made value
// text (which may hold a line break), on a glass panel.
class KpiCard final : public QWidget {
public:
  KpiCard(const QString& label, const QString& value, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  void setValue(const QString& value);
  [[nodiscard]] QString labelText() const;
  [[nodiscard]] QString valueText() const;

private:
  QLabel* label_;
  QLabel* value_;
};

} // namespace components
