#pragma once

#include "theme/app_fonts.h"

#include <QApplication>

#include <memory>

// The application a widget benchmark runs in: offscreen unless
// QT_QPA_PLATFORM says otherwise, with the bundled fonts registered.
inline std::unique_ptr<QApplication> benchApplication(int& argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  auto app = std::make_unique<QApplication>(argc, argv);
  (void)theme::AppFonts::registerBundledFonts();
  return app;
}
