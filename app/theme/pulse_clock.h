#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

class QTimer;

namespace theme {

class PulsingDot;

// The one clock every pulsing dot reads. Dots that can be seen join it and
// leave it when they are hidden; with none joined it does not run at all.
// It wakes only when some dot's drawn circle is about to change by a visible
// step (PulsingDot::diameterStep; not at a fixed frame rate), and all dots share one phase, so the
// dots that change at a wake are repainted together in one pass.
class PulseClock final : public QObject {
  Q_OBJECT

public:
  static constexpr int kPeriodMs = 1200; // one way: grow, or shrink
  static constexpr qreal kMinScale = 1.0;
  static constexpr qreal kMaxScale = 1.6;

  [[nodiscard]] static PulseClock& instance();

  void join(PulsingDot* dot);
  void leave(PulsingDot* dot);
  [[nodiscard]] bool isRunning() const;
  [[nodiscard]] qint64 now() const { return epoch_.elapsed(); }

  // The scale at `ms` milliseconds on the clock: 1.0 up to 1.6 in 1.2 s and
  // back in the next 1.2 s, eased in and out, without end.
  [[nodiscard]] static qreal scaleAt(qint64 ms);
  // The first moment after `fromMs` when a dot of `size` at `devicePixelRatio`
  // is drawn differently; at most one period ahead.
  [[nodiscard]] static qint64 nextChangeAfter(qint64 fromMs, qreal size, qreal devicePixelRatio);

private:
  PulseClock();
  void tick();
  void schedule();

  QElapsedTimer epoch_;
  QTimer* timer_;
  QList<QPointer<PulsingDot>> dots_;
};

} // namespace theme
