/*
 * Draws an on/off switch whose look is a function of one progress value from 0 (off) to 1 (on).
 * toggleSwitchGeometry turns that value into the track and thumb rectangles. A toggle starts an
 * animation that moves progress_ and repaints, and paintEvent blends the colours by the same
 * value. A focus halo shows only for focus that came from the keyboard, and hover shows it too.
 */
#include "components/toggle_switch.h"

#include "theme/app_theme.h"
#include "theme/colors.h"

#include <QFocusEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace components {
namespace {

constexpr qreal kThumbOff = 16;
constexpr qreal kThumbOn = 24;
constexpr qreal kOutlineWidth = 2;
constexpr qreal kTrackOnOpacity = 0.35;
constexpr qreal kHaloGrowth = 8; // the hover/focus halo reaches this much past the thumb
constexpr qreal kHaloOpacity = 0.12;
constexpr qreal kDisabledOpacity = 0.38;

// Linear interpolation: t = 0 gives from, and t = 1 gives to.
qreal lerp(qreal from, qreal to, qreal t) {
  return from + (to - from) * t;
}

// Blends each channel linearly, alpha included, so a colour can fade in or out while it changes
// hue.
QColor mix(const QColor& from, const QColor& to, qreal t) {
  return QColor::fromRgbF(static_cast<float>(lerp(from.redF(), to.redF(), t)),
                          static_cast<float>(lerp(from.greenF(), to.greenF(), t)),
                          static_cast<float>(lerp(from.blueF(), to.blueF(), t)),
                          static_cast<float>(lerp(from.alphaF(), to.alphaF(), t)));
}

} // namespace

ToggleSwitchGeometry toggleSwitchGeometry(QRectF bounds, qreal progress) {
  // Progress is clamped, so values outside 0..1 pin the thumb at an end.
  const qreal t = std::clamp(progress, 0.0, 1.0);
  const QRectF track(bounds.center().x() - ToggleSwitch::kWidth / 2.0,
                     bounds.center().y() - ToggleSwitch::kHeight / 2.0, ToggleSwitch::kWidth,
                     ToggleSwitch::kHeight);
  // The thumb's centre travels between the centres of the track's round ends.
  const qreal endRadius = track.height() / 2;
  // With 52×32 bounds at the origin, endRadius is 16 and the centre runs from 16 to 36. Off, the
  // thumb is (8,8,16,16), and on it is (24,4,24,24).
  const qreal centreX = lerp(track.left() + endRadius, track.right() - endRadius, t);
  const qreal diameter = lerp(kThumbOff, kThumbOn, t);
  return ToggleSwitchGeometry{
      .track = track,
      .thumb =
          QRectF(centreX - diameter / 2, track.center().y() - diameter / 2, diameter, diameter),
  };
}

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent), motion_(new QVariantAnimation(this)) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  // The widget has a fixed size. The track is centred in rect(), so a larger rect just adds margin
  // around it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  motion_->setDuration(kSlideMs);
  motion_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toReal();
    update();
  });
  // Every change of the checked state, from a click, a key or setChecked, goes through slide.
  connect(this, &QAbstractButton::toggled, this, &ToggleSwitch::slide);
}

void ToggleSwitch::slide(bool on) {
  const qreal target = on ? 1.0 : 0.0;
  // Stopping first lets a reversal in mid-slide start from the current progress_ instead of
  // jumping.
  motion_->stop();
  // A hidden switch snaps straight to its end, so it appears settled when shown.
  if (!isVisible()) {
    progress_ = target;
    update();
    return;
  }
  motion_->setStartValue(progress_);
  motion_->setEndValue(target);
  motion_->start();
}

void ToggleSwitch::focusInEvent(QFocusEvent* event) {
  const Qt::FocusReason reason = event->reason();
  // A mouse click gives another focus reason, so it leaves keyboardFocus_ false and shows no halo.
  keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                   reason == Qt::ShortcutFocusReason;
  update();
  QAbstractButton::focusInEvent(event);
}

void ToggleSwitch::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  update();
  QAbstractButton::focusOutEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent* /*event*/) {
  const theme::Palette& colors = theme::AppTheme::current().colors;
  const ToggleSwitchGeometry geometry = toggleSwitchGeometry(QRectF(rect()), progress_);
  const qreal t = progress_;
  const QColor accent = theme::color(colors.accent);
  const QColor muted = theme::color(colors.muted);

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) {
    // One opacity dims the whole drawing (track, outline and thumb) when the switch is disabled.
    painter.setOpacity(kDisabledOpacity);
  }
  const qreal radius = geometry.track.height() / 2;
  painter.setPen(Qt::NoPen);
  // The fill moves from the surface colour to the accent at 35% opacity.
  painter.setBrush(
      mix(theme::color(colors.surface), theme::withOpacity(colors.accent, kTrackOnOpacity), t));
  painter.drawRoundedRect(geometry.track, radius, radius);

  // Off, the track is outlined; the outline fades as the track fills.
  if (t < 1.0) {
    QColor outline = muted;
    outline.setAlphaF(static_cast<float>(1.0 - t));
    // Insetting by half the pen width keeps the 2 px stroke inside the track's edge.
    const qreal inset = kOutlineWidth / 2;
    painter.setPen(QPen(outline, kOutlineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(geometry.track.adjusted(inset, inset, -inset, -inset), radius - inset,
                            radius - inset);
  }

  const QColor thumb = mix(muted, accent, t);
  painter.setPen(Qt::NoPen);
  // Hover uses underMouse, and the WA_Hover attribute set in the constructor makes hover changes
  // repaint.
  if (isEnabled() && (underMouse() || keyboardFocus_)) {
    QColor halo = thumb;
    halo.setAlphaF(static_cast<float>(kHaloOpacity));
    painter.setBrush(halo);
    // Four pixels on each side widen the halo by 8: a 16 px thumb at off gets a 24 px halo.
    const qreal grow = kHaloGrowth / 2;
    painter.drawEllipse(geometry.thumb.adjusted(-grow, -grow, grow, grow));
  }
  painter.setBrush(thumb);
  painter.drawEllipse(geometry.thumb);
}

} // namespace components
