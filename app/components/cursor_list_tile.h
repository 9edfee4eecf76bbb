#pragma once

#include "components/tappable_row.h"

#include <functional>

namespace components {

// One row of a list: leading view, title above subtitle, and a chevron; it
// tints itself while the pointer is over it. A click, or Enter or Space while
// it has the keyboard's focus, calls `onTap`.
class CursorListTile final : public TappableRow {
  Q_OBJECT

public:
  CursorListTile(QWidget* title, QWidget* subtitle, QWidget* leading, std::function<void()> onTap,
                 QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;
};

} // namespace components
