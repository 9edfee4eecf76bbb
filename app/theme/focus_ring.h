#pragma once

#include <QRectF>
#include <QWidget>

namespace theme {

// Where a ring drawn round a control of `controlGeometry` (in its parent's
// coordinates) with corner radius `controlRadius` lies: the stroke's centre
// line, a little outside the control, with its corners following the
// control's.
struct FocusRingShape {
  QRectF stroke;
  qreal radius = 0;
};
[[nodiscard]] FocusRingShape focusRingShape(const QRect& controlGeometry, qreal controlRadius);

// The ring round the control that has the keyboard's focus. It is a child of
// the control's window laid over the control, a few pixels larger, so it can
// be drawn outside the control's own rectangle and no container clips it; it
// never takes a click.
class FocusRing final : public QWidget {
  Q_OBJECT

public:
  static constexpr qreal kWidth = 2;
  static constexpr qreal kOffset = 2; // from the control's edge to the stroke's middle

  explicit FocusRing(QWidget* parent = nullptr);

  // Stands round `control` (inside this ring's parent) with its corners.
  void follow(const QWidget* control, qreal controlRadius);
  [[nodiscard]] const FocusRingShape& shape() const { return shape_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  FocusRingShape shape_; // in the parent's coordinates
};

} // namespace theme
