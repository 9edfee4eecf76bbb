#pragma once

#include "theme/app_theme.h"
#include "theme/shadow_painter.h"

#include <QPointer>
#include <QWidget>

namespace theme {

// A child on a glass surface: translucent fill, hairline border, rounded
// corners and a soft drop shadow.
//
// A widget cannot paint outside its own rectangle, so the shadow is painted
// into the parent, underneath the panel, while the parent paints. Parents that
// fill themselves opaquely (the canvas) cover it; the pages that hold panels
// are transparent.
//
// The surface is not blurred behind: everything under a panel is the canvas's
// soft glows, which a Gaussian of sigma 12 leaves visibly unchanged, and a
// true backdrop blur would cost an offscreen render of the window per frame.
class GlassPanel : public QWidget {
  Q_OBJECT

public:
  GlassPanel(GlassDecoration decoration, QWidget* child, QMargins padding = {},
             QWidget* parent = nullptr);

  [[nodiscard]] const GlassDecoration& decoration() const { return decoration_; }
  [[nodiscard]] QWidget* child() const { return child_; }

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void watchParent();
  void updateShadowArea(const QRect& geometry);
  [[nodiscard]] QRect shadowArea(const QRect& geometry) const;

  GlassDecoration decoration_;
  QWidget* child_;
  QPointer<QWidget> watchedParent_;
  ShadowPainter shadow_;
};

} // namespace theme
