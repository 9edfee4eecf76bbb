#pragma once

#include <QWidget>

#include <functional>

namespace components {

// A row of a list that a click chooses, or, while it has the keyboard's
// focus, Enter, Return or Space. It remembers whether the pointer is over it;
// the subclass paints the look. The keyboard's focus ring follows its shape:
// a rectangle with corners of `focusRingRadius`.
//
// On its own a row is a Tab stop; a RowFocusGroup makes the rows of one list a
// single stop that the arrow keys move within.
class TappableRow : public QWidget {
  Q_OBJECT

public:
  [[nodiscard]] bool isHovered() const { return hovered_; }

  // Chooses the row, as a click does.
  void tap();

protected:
  TappableRow(std::function<void()> onTap, qreal focusRingRadius, QWidget* parent);

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  std::function<void()> onTap_;
  bool hovered_ = false;
};

} // namespace components
