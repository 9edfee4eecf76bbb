#include "app.h"
#include "providers/app_providers.h"
#include "providers/backend_shutdowns.h"
#include "state/container.h"
#include "theme/app_fonts.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT end the run as closing the window does: the event loop
// quits and the root scope is torn down, which stops the manager this
// application launched. The handler only writes a byte; the loop reads it.
std::array<int, 2> quitSocket{-1, -1};

void onQuitSignal(int /*signal*/) {
  const char byte = 1;
  if (::write(quitSocket[1], &byte, 1) < 0) {
    // Nothing can be done from a signal handler.
  }
}

void quitOnSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quitSocket.data()) != 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(quitSocket[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    char byte = 0;
    if (::read(quitSocket[0], &byte, 1) >= 0) {
      notifier->setEnabled(false);
      QApplication::quit();
    }
  });
  struct sigaction action = {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// Longer than a stop can take: SIGTERM, up to 5 s for the exit, SIGKILL.
constexpr int kShutdownWaitMs = 8000;

} // namespace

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
  quitOnSignals(app);

  int status = 0;
  std::shared_ptr<providers::BackendShutdowns> shutdowns;
  {
    // The root scope: every state cell of the run lives here, with no
    // overridden cells.
    state::Container scope;
    shutdowns = scope.read(providers::backendShutdownsProvider);
    QuillmarkLiteApp window(app, scope);
    window.show();
    status = QApplication::exec();
  } // the window goes first, then the scope, whose clean-ups stop the supervisor

  // Let the stops run to their end, so that a manager this application
  // launched does not outlive it. One it did not launch is left running.
  const QDeadlineTimer deadline(kShutdownWaitMs);
  while (!shutdowns->idle() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  return status;
}
