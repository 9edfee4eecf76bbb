#pragma once

#include "theme/colors.h"

#include <QPixmap>
#include <QWidget>

#include <vector>

namespace theme {

// One radial glow: a gradient from colour to transparent, painted inside its box.
struct Glow {
  QRectF box;
  QPointF center;
  qreal radius = 0;
  QColor color;
};

// Where the glows of the canvas sit for a window of the given size.
[[nodiscard]] std::vector<Glow> meshGlows(QSizeF size, Brightness brightness);

// The full-window canvas with its glows, holding one child that fills it.
// The glows are rendered once per size into a cached pixmap.
class MeshBackground final : public QWidget {
  Q_OBJECT

public:
  MeshBackground(Brightness brightness, QWidget* child, QWidget* parent = nullptr);

  [[nodiscard]] QWidget* child() const { return child_; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void renderCache();

  Brightness brightness_;
  QWidget* child_;
  QPixmap cache_;
};

} // namespace theme
