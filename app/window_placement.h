#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// Where the window is: its normal (not maximised) geometry, the top-left
// corner being the frame's and the size the content's, and whether it is
// maximised.
struct WindowPlacement {
  QRect geometry;
  bool maximized = false;

  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// Where the window opens, given the screens' available areas (desktop minus
// panels and docks), the primary screen's first.
//
// A saved placement comes back when enough of it lies on one of the screens
// (the window can still be grabbed there); it is then moved and shrunk as far
// as needed to lie inside that screen's area. A saved placement that is off
// every screen now (a monitor since unplugged) is ignored. Without one, the
// window takes `preferred` centred on the primary screen, or, when that size
// does not fit there with room for a frame, the whole area, maximised.
[[nodiscard]] WindowPlacement placeWindow(const std::optional<WindowPlacement>& saved,
                                          QSize preferred, const QList<QRect>& availableAreas);

// `wanted` moved, and shrunk when it is larger, so that it lies inside `area`.
[[nodiscard]] QRect fitInto(const QRect& wanted, const QRect& area);

// The window's placement between runs, kept apart from the user's settings
// (which only change when they are saved): by default in the platform's
// per-user store under "QuillmarkLite/window" (on Linux
// ~/.config/QuillmarkLite/window.conf).
class WindowPlacementStore final {
public:
  static constexpr const char* kOrganization = "QuillmarkLite";
  static constexpr const char* kApplication = "window";

  // The native per-user store.
  WindowPlacementStore();
  // An INI file at the path (tests).
  explicit WindowPlacementStore(const QString& iniFile);
  ~WindowPlacementStore();
  WindowPlacementStore(const WindowPlacementStore&) = delete;
  WindowPlacementStore& operator=(const WindowPlacementStore&) = delete;

  // None when nothing usable was stored.
  [[nodiscard]] std::optional<WindowPlacement> read() const;
  void write(const WindowPlacement& placement);

private:
  std::unique_ptr<QSettings> settings_;
};
