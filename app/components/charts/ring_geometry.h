#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRgb>
#include <QString>

#include <vector>

// The task status ring as pure geometry.
namespace components::charts {

inline constexpr double kRingCentreRadius = 28;
inline constexpr double kRingThickness = 56;
inline constexpr double kRingOuterRadius = kRingCentreRadius + kRingThickness;
inline constexpr double kRingGap = 2;

// Angles in degrees on the screen, measured clockwise from three o'clock.
struct RingSection {
  double startDeg = 0;
  double sweepDeg = 0;
  double value = 0;
  QRgb color = 0;
  QString title;
  QRgb titleColor = 0;
};

struct RingInput {
  double value = 0;
  QRgb color = 0;
  QString title;
  QRgb titleColor = 0;
};

// One section per input above 0, in order, each with an angle proportional to
// its value, from three o'clock clockwise.
[[nodiscard]] std::vector<RingSection> layoutRing(const std::vector<RingInput>& inputs);

// The section's area between the centre radius and the outer radius, less a
// band `gap` pixels wide along each of its two edges' shared boundaries (a
// full ring has no edges and keeps its whole area).
[[nodiscard]] QPainterPath ringSectionPath(QPointF centre, const RingSection& section,
                                           double gap = kRingGap);

// Where a section's title stands: the middle of its angle, halfway through the
// ring's thickness.
[[nodiscard]] QPointF ringTitleCentre(QPointF centre, const RingSection& section);

} // namespace components::charts
