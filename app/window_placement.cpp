#include "window_placement.h"

#include <QSettings>

#include <algorithm>

namespace {

// Room kept around the preferred size for a window frame and its title bar.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;
// How much of a saved window's top (where it is grabbed) must lie on a screen
// for it to come back there.
constexpr int kGrabWidth = 160;
constexpr int kGrabHeight = 32;

const QString kGeometryKey = QStringLiteral("geometry");
const QString kMaximizedKey = QStringLiteral("maximized");

// The area in which most of the window's top strip lies, when enough does.
std::optional<QRect> areaHolding(const QRect& window, const QList<QRect>& areas) {
  const QRect top(window.topLeft(), QSize(window.width(), std::min(kGrabHeight, window.height())));
  std::optional<QRect> best;
  int bestWidth = 0;
  for (const QRect& area : areas) {
    const QRect shown = top.intersected(area);
    if (shown.height() * 2 >= top.height() && shown.width() >= std::min(kGrabWidth, top.width()) &&
        shown.width() > bestWidth) {
      best = area;
      bestWidth = shown.width();
    }
  }
  return best;
}

} // namespace

QRect fitInto(const QRect& wanted, const QRect& area) {
  if (area.isEmpty()) {
    return wanted;
  }
  const QSize size = wanted.size().boundedTo(area.size());
  const int x = std::clamp(wanted.x(), area.x(), area.x() + area.width() - size.width());
  const int y = std::clamp(wanted.y(), area.y(), area.y() + area.height() - size.height());
  return {QPoint(x, y), size};
}

WindowPlacement placeWindow(const std::optional<WindowPlacement>& saved, QSize preferred,
                            const QList<QRect>& availableAreas) {
  if (saved && saved->geometry.isValid()) {
    if (const auto area = areaHolding(saved->geometry, availableAreas)) {
      return {fitInto(saved->geometry, *area), saved->maximized};
    }
  }
  const QRect primary =
      availableAreas.isEmpty() ? QRect(QPoint(0, 0), preferred) : availableAreas.first();
  if (preferred.width() + kFrameWidth > primary.width() ||
      preferred.height() + kFrameHeight > primary.height()) {
    // Too small for the preferred size: all of it, maximised, so that a
    // window manager fits the frame in too.
    return {primary, true};
  }
  const QPoint topLeft(primary.x() + (primary.width() - preferred.width()) / 2,
                       primary.y() + (primary.height() - preferred.height() - kFrameHeight) / 2);
  return {QRect(topLeft, preferred), false};
}

WindowPlacementStore::WindowPlacementStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QString::fromLatin1(kOrganization),
                                            QString::fromLatin1(kApplication))) {}

WindowPlacementStore::WindowPlacementStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

WindowPlacementStore::~WindowPlacementStore() = default;

std::optional<WindowPlacement> WindowPlacementStore::read() const {
  const QRect geometry = settings_->value(kGeometryKey).toRect();
  if (!geometry.isValid()) {
    return std::nullopt;
  }
  return WindowPlacement{geometry, settings_->value(kMaximizedKey).toBool()};
}

void WindowPlacementStore::write(const WindowPlacement& placement) {
  settings_->setValue(kGeometryKey, placement.geometry);
  settings_->setValue(kMaximizedKey, placement.maximized);
  // A placement that cannot be written is only forgotten: the next run opens
  // at the default.
  settings_->sync();
}
