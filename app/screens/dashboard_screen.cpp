#include "screens/dashboard_screen.h"

namespace screens {

DashboardScreen::DashboardScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DashboardScreen"));
}

} // namespace screens
