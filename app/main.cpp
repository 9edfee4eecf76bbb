#include "app.h"
#include "app_info.h"
#include "providers/app_providers.h"
#include "providers/backend_shutdowns.h"
#include "state/container.h"
#include "theme/app_fonts.h"
#include "utils/desktop_command_line.h"
#include "window_placement.h"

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

QStringList argumentsOf(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  return arguments;
}

// Prints what --help or --version asked for; false when the line asks for a run.
bool answered(const utils::DesktopCommandLine& line) {
  using Action = utils::DesktopCommandLine::Action;
  if (line.action() == Action::Help || line.action() == Action::Version) {
    std::fputs(qPrintable(line.text()), stdout);
    return true;
  }
  return false;
}

// Longer than a stop can take: SIGTERM, up to 5 s for the exit, SIGKILL.
constexpr int kShutdownWaitMs = 8000;

} // namespace

int main(int argc, char* argv[]) {
  using utils::DesktopCommandLine;
  // --help and --version answer before the toolkit looks for a display, so
  // they work on a machine without one.
  if (answered(DesktopCommandLine::parse(argumentsOf(argc, argv),
                                         DesktopCommandLine::Unknown::Ignore))) {
    return 0;
  }

  QApplication app(argc, argv);
  // The names under which the preferences store and the credential store file
  // the application's settings. The application name is also the window's
  // X11 class, which the desktop entry's StartupWMClass names.
  QApplication::setOrganizationName(QStringLiteral("QuillmarkLite"));
  QApplication::setApplicationName(QStringLiteral("QuillmarkLite"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillmark Lite"));
  QApplication::setApplicationVersion(QString::fromLatin1(app_info::kVersion));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(app_info::kDesktopFileName));

  // The toolkit has taken its own options (-platform, -style, ...); what is
  // left must be ours.
  const auto line =
      DesktopCommandLine::parse(QCoreApplication::arguments(), DesktopCommandLine::Unknown::Reject);
  if (line.action() == DesktopCommandLine::Action::Error) {
    std::fprintf(stderr, "quillmark-lite-desktop: %s\n", qPrintable(line.text()));
    return 2;
  }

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
    // Opens where it was last, when that is still on a screen, and within
    // the screen's free area; remembered apart from the settings, at the end.
    WindowPlacementStore placements;
    window.showAt(placeWindow(
        placements.read(), QSize(QuillmarkLiteApp::kDefaultWidth, QuillmarkLiteApp::kDefaultHeight),
        QuillmarkLiteApp::availableAreas()));
    status = QApplication::exec();
    placements.write(window.placement());
  } // the window goes first, then the scope, whose clean-ups stop the supervisor

  // Let the stops run to their end, so that a manager this application
  // launched does not outlive it. One it did not launch is left running.
  const QDeadlineTimer deadline(kShutdownWaitMs);
  while (!shutdowns->idle() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  return status;
}
