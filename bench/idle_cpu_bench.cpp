// What the window costs while nothing happens: the share of one core that the
// process uses, page by page, with the shell shown against a real seeded
// manager and nobody touching it. Also the same with the window minimised and
// hidden, where nothing should be drawn at all.
//
//   build/bin/idle_cpu_bench [--seconds 60] [--settle 5] [--tasks 2000] [--by-class yes]
//
// For each case it shows the page, waits --settle seconds for the data to
// arrive and the page to draw itself, then measures the process's CPU time
// (user + system, all threads) and the paint events delivered over --seconds.
// With --by-class yes it also names the widget classes painted most often.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; under a real display
// server (xvfb-run) the figures include the window system's flushes.

#include "app.h"
#include "bench_application.h"
#include "no_credentials.h"
#include "providers/app_providers.h"
#include "screens/home_screen.h"
#include "seeded_manager.h"
#include "services/config_service.h"
#include "services/settings_preferences_store.h"
#include "state/container.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Counts the paint events that any widget receives, by the widget's class.
class PaintCounter final : public QObject {
public:
  long count = 0;
  std::map<std::string, long> byClass;

  void reset() {
    count = 0;
    byClass.clear();
  }

  // The classes painted most often, "Name n, Name n, ...".
  [[nodiscard]] std::string top(std::size_t n) const {
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [name, times] : byClass) {
      sorted.emplace_back(times, name);
    }
    std::sort(sorted.rbegin(), sorted.rend());
    std::string text;
    for (std::size_t i = 0; i < std::min(n, sorted.size()); ++i) {
      text += (i == 0 ? "" : ", ") + sorted[i].second + " " + std::to_string(sorted[i].first);
    }
    return text;
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++count;
      ++byClass[watched->metaObject()->className()];
    }
    return false;
  }
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void runFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Options {
  int seconds = 60;
  int settle = 5;
  long tasks = 2000;
  bool byClass = false;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) {
      options.seconds = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--settle") == 0) {
      options.settle = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--tasks") == 0) {
      options.tasks = std::atol(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--by-class") == 0) {
      options.byClass = std::strcmp(argv[i + 1], "yes") == 0;
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--settle N] [--tasks N] [--by-class yes]\n",
                   argv[0]);
      std::exit(2);
    }
  }
  return options;
}

} // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const auto app = benchApplication(argc, argv);

  QTemporaryDir dir;
  const int port = bench::freePort();
  std::fprintf(stderr, "seeding %ld tasks and starting the manager on port %d...\n", options.tasks,
               port);
  const bench::SeededManager manager(dir.path(), port, options.tasks);

  // The shell over a stored configuration that points at that manager.
  auto prefs = std::make_shared<services::SettingsPreferencesStore>(dir.path() + "/prefs.ini");
  prefs->writeText(QString::fromLatin1(services::ConfigService::kConfigKey),
                   QStringLiteral(R"({"port":%1,"autoStartBackend":false,"dataDir":"%2"})")
                       .arg(port)
                       .arg(manager.dataDir()));
  auto config = std::make_shared<services::ConfigService>(prefs, std::make_shared<NoCredentials>());
  state::Container scope({providers::configServiceProvider.overrideWith(
      [config](state::Ref& /*ref*/) { return config; })});
  QuillmarkLiteApp window(*qApp, scope);
  window.resize(1280, 860);
  window.show();

  PaintCounter paints;
  qApp->installEventFilter(&paints);

  struct Case {
    const char* name;
    std::function<void()> enter;
  };
  screens::HomeScreen* home = window.home();
  const std::vector<Case> cases{
      {"Dashboard", [&] { home->selectPage(0); }},
      {"Tasks", [&] { home->selectPage(1); }},
      {"MCP", [&] { home->selectPage(2); }},
      {"Settings", [&] { home->selectPage(3); }},
      {"Dashboard, minimised",
       [&] {
         home->selectPage(0);
         window.showMinimized();
       }},
      {"Dashboard, hidden", [&] { window.hide(); }},
  };

  std::printf("idle cost over %d s per case (%s platform)\n", options.seconds,
              qPrintable(QApplication::platformName()));
  std::printf("| %-22s | %11s | %14s |\n", "case", "CPU % core", "paints / s");
  std::printf("|%s|%s|%s|\n", "------------------------", "-------------", "----------------");
  for (const Case& c : cases) {
    c.enter();
    runFor(options.settle * 1000);
    paints.reset();
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds();
    runFor(options.seconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    std::printf("| %-22s | %11.2f | %14.1f |\n", c.name, 100.0 * cpu / elapsed,
                static_cast<double>(paints.count) / elapsed);
    if (options.byClass) {
      std::printf("    most painted: %s\n", paints.top(6).c_str());
    }
    // Without a window manager (a bare Xvfb) nobody iconifies the window: it
    // stays mapped and exposed, and it is drawn as any shown window is.
    const QWindow* handle = window.windowHandle();
    std::printf("    window: %s, %s\n", window.isMinimized() ? "minimised" : "not minimised",
                handle != nullptr && handle->isExposed() ? "exposed" : "not exposed");
    std::fflush(stdout);
  }
  qApp->removeEventFilter(&paints);
  return 0;
}
