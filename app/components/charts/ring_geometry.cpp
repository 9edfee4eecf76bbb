/*
 * Lays out the status ring as clockwise sections proportional to positive values. Each section
 * becomes a painter path between the centre radius and the outer radius, with thin gaps cut along
 * its edges. layoutRing produces the angles that ringSectionPath and ringTitleCentre consume.
 */
#include "components/charts/ring_geometry.h"

#include <QTransform>

#include <cmath>
#include <numbers>

namespace components::charts {
namespace {

constexpr double kFullTurn = 360;

// Screen y grows downward, so increasing degrees move clockwise from three o'clock.
QPointF onCircle(QPointF centre, double radius, double degrees) {
  const double radians = degrees * std::numbers::pi / 180.0;
  return centre + QPointF(radius * std::cos(radians), radius * std::sin(radians));
}

// A band `width` wide from the centre outwards along the angle.
QPainterPath edgeBand(QPointF centre, double degrees, double width) {
  QPainterPath band;
  // The band starts at the centre and reaches 2 pixels past the outer radius, so the cut clears
  // the whole ring thickness before it is rotated to the edge's angle.
  band.addRect(QRectF(0, -width / 2, kRingOuterRadius + 2, width));
  QTransform turn;
  turn.translate(centre.x(), centre.y());
  turn.rotate(degrees);
  return turn.map(band);
}

} // namespace

std::vector<RingSection> layoutRing(const std::vector<RingInput>& inputs) {
  double total = 0;
  for (const RingInput& input : inputs) {
    if (input.value > 0) {
      total += input.value;
    }
  }
  std::vector<RingSection> sections;
  // Written as a negated comparison, so a NaN total also yields no sections.
  if (!(total > 0)) {
    return sections;
  }
  double start = 0;
  for (const RingInput& input : inputs) {
    if (!(input.value > 0)) {
      continue;
    }
    // For example, values 1 and 3 give sweeps of 90 and 270 degrees, the second starting at 90.
    const double sweep = input.value / total * kFullTurn;
    sections.push_back({start, sweep, input.value, input.color, input.title, input.titleColor});
    start += sweep;
  }
  return sections;
}

QPainterPath ringSectionPath(QPointF centre, const RingSection& section, double gap) {
  const QRectF outer(centre.x() - kRingOuterRadius, centre.y() - kRingOuterRadius,
                     2 * kRingOuterRadius, 2 * kRingOuterRadius);
  const QRectF inner(centre.x() - kRingCentreRadius, centre.y() - kRingCentreRadius,
                     2 * kRingCentreRadius, 2 * kRingCentreRadius);
  QPainterPath path;
  // A lone section sweeps the full turn, and an arc whose two ends meet would collapse. It is
  // built as an outer disc minus the hole instead, with no gap cut.
  if (section.sweepDeg >= kFullTurn - 1e-9) {
    path.addEllipse(outer);
    QPainterPath hole;
    hole.addEllipse(inner);
    return path.subtracted(hole);
  }
  // The painter's arcs run counter-clockwise; the ring runs clockwise.
  const double end = section.startDeg + section.sweepDeg;
  path.moveTo(onCircle(centre, kRingOuterRadius, section.startDeg));
  // The negative start and sweep turn clockwise screen angles into the painter's counter-clockwise
  // arcs. The inner arc then returns with a positive sweep to close the outline.
  path.arcTo(outer, -section.startDeg, -section.sweepDeg);
  path.lineTo(onCircle(centre, kRingCentreRadius, end));
  path.arcTo(inner, -end, section.sweepDeg);
  path.closeSubpath();
  if (gap > 0) {
    path = path.subtracted(edgeBand(centre, section.startDeg, gap))
               .subtracted(edgeBand(centre, end, gap));
  }
  return path;
}

QPointF ringTitleCentre(QPointF centre, const RingSection& section) {
  return onCircle(centre, kRingCentreRadius + kRingThickness / 2,
                  section.startDeg + section.sweepDeg / 2);
}

} // namespace components::charts
