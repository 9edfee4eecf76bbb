#pragma once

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
  static constexpr int kDefaultWidth = 1280;
  static constexpr int kDefaultHeight = 820;
  static constexpr int kMinimumWidth = 1024;
  static constexpr int kMinimumHeight = 640;

  // `scope` is the root scope of the run's state; it outlives the window.
  QuillmarkLiteApp(QApplication& app, state::Container& scope, QWidget* parent = nullptr);

  [[nodiscard]] screens::HomeScreen* home() const { return home_; }

private:
  screens::HomeScreen* home_;
};
