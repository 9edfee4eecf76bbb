#pragma once

#include "window_placement.h"

#include <QList>
#include <QRect>
#include <QWidget>

class QApplication;

namespace screens {
class HomeScreen;
}

namespace state {
class Container;
}

// The application root: the one window, titled "Quillmark Lite", always in
// the dark theme and the en_US locale, whose content is the home shell.
class QuillmarkLiteApp final : public QWidget {
public:
  // The size the window prefers; a smaller screen gets its whole area.
  static constexpr int kDefaultWidth = 1280;
  static constexpr int kDefaultHeight = 820;
  // Never below this, unless the screen is smaller.
  static constexpr int kMinimumWidth = 1024;
  static constexpr int kMinimumHeight = 640;

  // `scope` is the root scope of the run's state; it outlives the window.
  QuillmarkLiteApp(QApplication& app, state::Container& scope, QWidget* parent = nullptr);

  [[nodiscard]] screens::HomeScreen* home() const { return home_; }

  // The screens' available areas, the primary screen's first.
  [[nodiscard]] static QList<QRect> availableAreas();
  // Puts the window where `placement` says (see placeWindow), its minimum
  // size no larger than that, and shows it, maximised when it says so.
  void showAt(const WindowPlacement& placement);
  // Where the window is now, to open there next time.
  [[nodiscard]] WindowPlacement placement() const;

private:
  screens::HomeScreen* home_;
};
