#include "screens/settings_screen.h"

namespace screens {

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SettingsScreen"));
}

} // namespace screens
