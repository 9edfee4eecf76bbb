#pragma once

#include <Qt>

class QScrollArea;
class QWidget;

namespace components {

// A frameless scroll area over the canvas: it and `content` paint no
// background of their own, `content` takes the area's size across, and only
// the given direction scrolls.
[[nodiscard]] QScrollArea* transparentScrollArea(QWidget* content, Qt::Orientation scrolls);

} // namespace components
