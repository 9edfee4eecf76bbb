#pragma once

#include <QRectF>
#include <QWidget>

namespace theme {

// Where a ring drawn round a control of `controlGeometry` (in its parent's
// coordinates) with corner radius `controlRadius` lies: the stroke's centre
// line, a little outside the control, with its corners following the
// control's. Given `bounds` (the part of a scrolling list that can be seen),
// the whole stroke stays inside them: a row as wide as its list gets its ring
// just inside the list's edges, and a row half scrolled away a ring round the
// half that shows.
struct FocusRingShape {
  QRectF stroke;
  qreal radius = 0;
};
[[nodiscard]] FocusRingShape focusRingShape(const QRect& controlGeometry, qreal controlRadius,
                                            const QRect& bounds = {});

// The ring round the control that has the keyboard's focus. It is a child of
// the control's window laid over the control, a few pixels larger, so it can
// be drawn outside the control's own rectangle and no container clips it
// (except a scroll area's visible part, for a control inside one); it never
// takes a click.
class FocusRing final : public QWidget {
  Q_OBJECT

public:
  static constexpr qreal kWidth = 2;
  static constexpr qreal kOffset = 2; // from the control's edge to the stroke's middle

  explicit FocusRing(QWidget* parent = nullptr);

  // Stands round `control` (inside this ring's parent) with its corners,
  // within the visible part of the scroll areas that hold it (or, for a
  // scroll area, of its own).
  void follow(const QWidget* control, qreal controlRadius);
  [[nodiscard]] const FocusRingShape& shape() const { return shape_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  FocusRingShape shape_; // in the parent's coordinates
};

} // namespace theme
