#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace theme {

// A filled circle that grows to 1.6 times its size and back, one way every
// 1.2 s, eased in and out. Its box leaves room for the largest scale, so the
// pulse is never clipped.
//
// It moves only while it can be seen: hiding it, or a parent, or minimising
// its window stops it where it is, and showing it again sets it going. It
// reads the shared PulseClock and repaints only when the drawn circle changes
// by a step the eye can see (half a device pixel of diameter), not at
// every animation frame.
//
// A translucent widget's repaint repaints everything underneath it, and the
// toolkit walks the whole window to do so. So whenever the dot is drawn
// together with what lies under it, it keeps a copy of those pixels, and for
// its own next steps it draws that copy and the circle alone, as an opaque
// widget that nothing else is repainted for. The copy is used only while the
// dot stands where it was taken in an unchanged window, and once a pulse the
// dot is drawn with its background again, so a change underneath that the dot
// was not told of lasts at most one pulse.
class PulsingDot final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kPeriodMs = 1200;
  static constexpr qreal kMinScale = 1.0;
  static constexpr qreal kMaxScale = 1.6;
  static constexpr int kStepsPerPixel = 2;
  // Own repaints between two drawn over a fresh background.
  static constexpr int kRepaintsPerBackground = 16;

  explicit PulsingDot(const QColor& color, qreal size = 6, QWidget* parent = nullptr);
  ~PulsingDot() override;

  // New fields keep the running pulse.
  void setColor(const QColor& color);
  [[nodiscard]] QColor color() const { return color_; }
  [[nodiscard]] qreal dotSize() const { return size_; }
  // The scale it is drawn at: the clock's at its last wake, to the step.
  [[nodiscard]] qreal scale() const;
  [[nodiscard]] bool isPulsing() const { return pulsing_; }
  // How many times the dot has asked to be repainted since it was made, and
  // how many of those drew it alone over its copy of the background.
  [[nodiscard]] int repaintRequests() const { return repaintRequests_; }
  [[nodiscard]] int repaintsAlone() const { return repaintsAlone_; }

  [[nodiscard]] QSize sizeHint() const override;

  // The diameter at a scale, in steps of 1 / kStepsPerPixel device pixel: two
  // scales with the same step draw the same circle.
  [[nodiscard]] static int diameterStep(qreal size, qreal scale, qreal devicePixelRatio);

  // The clock's time has moved on to `ms`: repaint if the circle changed.
  void advance(qint64 ms);

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  // What lies under the dot, as drawn under it the last time they were drawn together.
  struct Background {
    QImage pixels;
    QPoint inWindow;
    QSize windowSize;
    qreal devicePixelRatio = 0;
  };

  void repaintStep();
  [[nodiscard]] bool backgroundStillFits() const;
  void keepBackground(const QPaintEvent& event);

  QColor color_;
  qreal size_;
  bool pulsing_ = false;
  qreal scale_ = kMinScale; // at the clock's last wake; kept while stopped
  int paintedStep_ = -1;
  int repaintRequests_ = 0;
  int repaintsAlone_ = 0;
  int aloneSinceBackground_ = 0;
  Background background_;
};

} // namespace theme
