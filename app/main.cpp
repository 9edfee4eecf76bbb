#include "app.h"
#include "services/app_config_notifier.h"
#include "services/config_service.h"
#include "services/keychain_credential_store.h"
#include "services/settings_preferences_store.h"
#include "theme/app_fonts.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The names under which the preferences store and the credential store file
  // the application's settings.
  QApplication::setOrganizationName(QStringLiteral("QuillmarkLite"));
  QApplication::setApplicationName(QStringLiteral("QuillmarkLite"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillmark Lite"));

  for (const QString& failure : theme::AppFonts::registerBundledFonts()) {
    std::fprintf(stderr, "quillmark-lite-desktop: %s\n", qPrintable(failure));
  }

  // The configuration store for the whole run: settings in the per-user
  // preferences, the admin token in the platform's credential store.
  services::AppConfigNotifier config(std::make_shared<services::ConfigService>(
      std::make_shared<services::SettingsPreferencesStore>(),
      std::make_shared<services::KeychainCredentialStore>()));

  QuillmarkLiteApp window(app, &config);
  window.show();
  return QApplication::exec();
}
