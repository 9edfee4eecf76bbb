#pragma once

class QWidget;

namespace components {

// A transparent page with `view` in its middle at its own size: where a page
// shows its spinner, its error or a notice instead of its content.
[[nodiscard]] QWidget* centredPage(QWidget* view);

} // namespace components
