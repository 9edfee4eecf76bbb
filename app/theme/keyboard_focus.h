#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

namespace theme {

class FocusRing;

// Shows where the keyboard is, and only then: once a key has been pressed,
// the control that Tab, Backtab or a shortcut moves the focus to gets a ring
// that follows its shape; a click anywhere takes the ring away (the focus
// stays where the click put it) until the next key. Focus that the toolkit
// moves on its own (to the first control when the window opens, away from a
// control that is hidden) shows no ring while the mouse is in use.
// A control that the keyboard focuses inside a scroll area is scrolled into
// view, ring and all. It also lets Enter and Return press a focused button,
// as Space does.
//
// Controls are the buttons, and any widget that names the corner radius of
// its shape in the property kRadiusProperty (a rail entry, a switch, a list
// row). Text fields mark their focus with their own border and get no ring.
class KeyboardFocus final : public QObject {
  Q_OBJECT

public:
  static constexpr const char* kRadiusProperty = "focusRingRadius";

  // Watches the application's events; once per application.
  static void install(QApplication& app);

  // Whether `widget` now shows the ring.
  [[nodiscard]] static bool isShownOn(const QWidget* widget);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit KeyboardFocus(QObject* parent);

  void showOn(QWidget* control);
  void hideRing();
  [[nodiscard]] static bool isControl(const QWidget* widget);
  [[nodiscard]] static bool pressWithEnter(QWidget* widget);

  void followTarget();

  QPointer<QWidget> target_;     // the control the ring stands round
  QPointer<QWidget> lastByKeys_; // focused from the keyboard before the window lost focus
  QPointer<FocusRing> ring_;     // a child of the control's window, above everything
  bool keyboardInUse_ = false;   // a key was pressed since the last click
};

} // namespace theme
