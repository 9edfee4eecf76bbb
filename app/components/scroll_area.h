#pragma once

#include <Qt>

class QScrollArea;
class QWidget;

namespace components {

// A frameless scroll area over the canvas: it and `content` paint no
// background of their own, `content` takes the area's size across, and only
// the given direction scrolls. Focused from the keyboard, it shows the focus
// ring just inside its edges.
[[nodiscard]] QScrollArea* transparentScrollArea(QWidget* content, Qt::Orientation scrolls);

} // namespace components
