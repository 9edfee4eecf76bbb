#include "app.h"

#include "screens/home_screen.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>

QuillmarkLiteApp::QuillmarkLiteApp(QApplication& app, state::Container& scope, QWidget* parent)
    : QWidget(parent), home_(nullptr) {
  // The theme mode is fixed to dark; the light theme exists but is never shown.
  theme::AppTheme::apply(app, theme::AppTheme::current());
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  setWindowTitle(QStringLiteral("Quillmark Lite"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kDefaultWidth, kDefaultHeight); // until showAt places it

  home_ = new screens::HomeScreen(scope);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(home_);
}

QList<QRect> QuillmarkLiteApp::availableAreas() {
  QList<QRect> areas;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary != nullptr) {
    areas << primary->availableGeometry();
  }
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) {
      areas << screen->availableGeometry();
    }
  }
  return areas;
}

void QuillmarkLiteApp::showAt(const WindowPlacement& placement) {
  setMinimumSize(QSize(kMinimumWidth, kMinimumHeight).boundedTo(placement.geometry.size()));
  // The corner is the frame's, as pos() gives it back; the size the content's.
  resize(placement.geometry.size());
  move(placement.geometry.topLeft());
  if (placement.maximized) {
    showMaximized();
  } else {
    show();
  }
}

WindowPlacement QuillmarkLiteApp::placement() const {
  if (isMaximized() || isFullScreen()) {
    return {normalGeometry(), true};
  }
  return {QRect(pos(), size()), false};
}
