#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The offscreen platform reports, on every shown window, a feature it lacks;
// that line says nothing about the code under test.
QtMessageHandler standardHandler = nullptr;

void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("does not support propagateSizeHints"))) {
    return;
  }
  if (standardHandler != nullptr) {
    standardHandler(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(text));
  }
}

} // namespace

int main(int argc, char** argv) {
  // Widget tests never need a display; a caller may still choose another platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  standardHandler = qInstallMessageHandler(quietOffscreenNotes);
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("QuillmarkLiteTests"));
  QApplication::setApplicationName(QStringLiteral("QuillmarkLiteTests"));
  for (const QString& failure : theme::AppFonts::registerBundledFonts()) {
    std::fprintf(stderr, "test setup: %s\n", qPrintable(failure));
    return 1;
  }
  theme::AppTheme::apply(app, theme::AppTheme::current());
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
