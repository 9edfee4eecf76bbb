#include "screens/mcp_screen.h"

namespace screens {

McpScreen::McpScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("McpScreen"));
}

} // namespace screens
