#include "app.h"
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

  QuillmarkLiteApp window(app);
  window.show();
  return QApplication::exec();
}
