/*
 * One process-wide clock drives every pulsing dot from a single elapsed timer and a single-shot
 * precise timer. Each wake advances every live dot to the current time and then schedules again.
 * Scheduling drops dead pointers and arms the timer for the earliest moment that any distinct
 * (size, pixel ratio) pair draws a different diameter step, at most one period ahead. With no
 * dots, the timer stays stopped.
 */
#include "theme/pulse_clock.h"

#include "theme/pulsing_dot.h"

#include <QEasingCurve>
#include <QTimer>

#include <algorithm>

namespace theme {
namespace {

// How finely the clock looks ahead for the next visible change.
constexpr qint64 kLookAheadStepMs = 4;

// The standard ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
const QEasingCurve& easeInOut() {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return c;
  }();
  return curve;
}

} // namespace

PulseClock::PulseClock() : timer_(new QTimer(this)) {
  epoch_.start();
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &PulseClock::tick);
}

PulseClock& PulseClock::instance() {
  static PulseClock* clock = new PulseClock; // lives as long as the process
  return *clock;
}

void PulseClock::join(PulsingDot* dot) {
  // A repeated join is ignored but still reschedules.
  if (!dots_.contains(dot)) {
    dots_.append(dot);
  }
  schedule();
}

void PulseClock::leave(PulsingDot* dot) {
  dots_.removeAll(dot);
  // Otherwise the pending wake stays armed; tick then reschedules for the dots that remain.
  if (dots_.isEmpty()) {
    timer_->stop();
  }
}

bool PulseClock::isRunning() const {
  return timer_->isActive();
}

qreal PulseClock::scaleAt(qint64 ms) {
  // The double modulo keeps t within [0, 2400) even for negative ms: -100 gives 2300.
  const qint64 t = ((ms % (2 * kPeriodMs)) + 2 * kPeriodMs) % (2 * kPeriodMs);
  // The first half rises and the second half mirrors it: t = 1800 gives progress 0.5, which eases
  // to a scale of 1.3.
  const qreal progress = t < kPeriodMs ? static_cast<qreal>(t) / kPeriodMs
                                       : static_cast<qreal>(2 * kPeriodMs - t) / kPeriodMs;
  return kMinScale + (kMaxScale - kMinScale) * easeInOut().valueForProgress(progress);
}

qint64 PulseClock::nextChangeAfter(qint64 fromMs, qreal size, qreal devicePixelRatio) {
  const int step = PulsingDot::diameterStep(size, scaleAt(fromMs), devicePixelRatio);
  qint64 at = fromMs + kLookAheadStepMs;
  // Scans in 4 ms steps; if nothing changes within a period, it returns the first step at or past
  // fromMs + 1200.
  while (at < fromMs + kPeriodMs &&
         PulsingDot::diameterStep(size, scaleAt(at), devicePixelRatio) == step) {
    at += kLookAheadStepMs;
  }
  return at;
}

void PulseClock::tick() {
  const qint64 ms = now();
  for (const QPointer<PulsingDot>& dot : std::as_const(dots_)) {
    if (dot != nullptr) {
      dot->advance(ms);
    }
  }
  schedule();
}

void PulseClock::schedule() {
  // Drops the pointers that QPointer has nulled for deleted dots.
  dots_.removeAll(QPointer<PulsingDot>());
  if (dots_.isEmpty()) {
    timer_->stop();
    return;
  }
  const qint64 ms = now();
  qint64 next = ms + kPeriodMs;
  // Dots of one size on one screen change together: look ahead once for them.
  QList<QPair<qreal, qreal>> seen;
  for (const QPointer<PulsingDot>& dot : std::as_const(dots_)) {
    const QPair<qreal, qreal> kind(dot->dotSize(), dot->devicePixelRatioF());
    if (!seen.contains(kind)) {
      seen.append(kind);
      next = std::min(next, nextChangeAfter(ms, kind.first, kind.second));
    }
  }
  // At least 1 ms, so a change that is already due never starts the timer with a zero or negative
  // interval.
  timer_->start(static_cast<int>(std::max<qint64>(1, next - ms)));
}

} // namespace theme
