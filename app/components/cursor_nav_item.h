#pragma once

#include <QString>

namespace components {

// One entry of the navigation rail; icons are Material Icons glyph names.
struct CursorNavItem {
  QString label;
  QString icon;
  QString selectedIcon;
};

} // namespace components
