#include "app.h"

#include "screens/home_screen.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QLocale>
#include <QVBoxLayout>

QuillmarkLiteApp::QuillmarkLiteApp(QApplication& app, state::Container& scope, QWidget* parent)
    : QWidget(parent), home_(nullptr) {
  // The theme mode is fixed to dark; the light theme exists but is never shown.
  theme::AppTheme::apply(app, theme::AppTheme::current());
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  setWindowTitle(QStringLiteral("Quillmark Lite"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kDefaultWidth, kDefaultHeight);

  home_ = new screens::HomeScreen(scope);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(home_);
}
