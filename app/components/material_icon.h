#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace components {

// One Material Icons glyph, by name, at a square size in one colour.
class MaterialIcon final : public QWidget {
  Q_OBJECT

public:
  MaterialIcon(QString name, int size, const QColor& color, QWidget* parent = nullptr);

  void setName(const QString& name);
  void setColor(const QColor& color);
  [[nodiscard]] const QString& name() const { return name_; }
  [[nodiscard]] QColor color() const { return color_; }
  [[nodiscard]] int iconSize() const { return size_; }

  [[nodiscard]] QSize sizeHint() const override { return {size_, size_}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString name_;
  int size_;
  QColor color_;
};

} // namespace components
