// The dashboard page against a real manager seeded with 10,000 tasks: how long
// a refresh takes from the moment the manager's answer is in (decoded and
// published) to the updated frame, and how much memory the application holds
// after 100 refreshes.
//
//   build/bin/dashboard_refresh_bench [tasks] [refreshes] [range: 24h|7d|30d|all]
//
// It seeds a temporary data folder, starts build/libexec/quillmark-lite on a
// free port with a throw-away HOME (so no collector reads this machine's
// logs), and drives the page the way its timer does: invalidate, wait for the
// answer, paint. Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "bench_application.h"
#include "models/app_config.h"
#include "models/dashboard.h"
#include "models/dashboard_filters.h"
#include "providers/app_providers.h"
#include "screens/dashboard_screen.h"
#include "seeded_manager.h"
#include "services/api_service.h"
#include "state/container.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Resident and peak memory of this process in KiB, from /proc (Linux only).
std::pair<long, long> memoryKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  long rss = -1;
  long peak = -1;
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("VmRSS:")) {
        rss = line.mid(6).trimmed().split(' ').first().toLong();
      } else if (line.startsWith("VmHWM:")) {
        peak = line.mid(6).trimmed().split(' ').first().toLong();
      }
    }
  }
  return {rss, peak};
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

models::DashboardRange rangeFrom(const char* text) {
  const QString t = QString::fromUtf8(text);
  if (t == QLatin1String("all")) {
    return models::DashboardRange::all;
  }
  if (t == QLatin1String("7d")) {
    return models::DashboardRange::d7;
  }
  if (t == QLatin1String("30d")) {
    return models::DashboardRange::d30;
  }
  return models::DashboardRange::h24;
}

QCoro::Task<bool> alwaysReady(state::Ref& /*ref*/) {
  co_return true;
}

} // namespace

int main(int argc, char** argv) {
  const auto app = benchApplication(argc, argv);
  theme::AppTheme::apply(*app, theme::AppTheme::current());

  const long tasks = argc > 1 ? std::atol(argv[1]) : 10'000;
  const int refreshes = argc > 2 ? std::atoi(argv[2]) : 100;
  const models::DashboardRange range = rangeFrom(argc > 3 ? argv[3] : "24h");

  QTemporaryDir dir;
  const int port = bench::freePort();
  std::fprintf(stderr, "seeding %ld tasks and starting the manager on port %d...\n", tasks, port);
  const bench::SeededManager manager(dir.path(), port, tasks);
  const QString token = manager.token();
  auto api = std::make_shared<const services::ApiService>(
      models::AppConfig().copyWith({.port = port, .adminToken = token}));

  // The application's graph with the manager known to be up.
  state::Container scope({
      providers::backendReadyProvider.overrideWith(alwaysReady),
      providers::apiServiceProvider.overrideWith(
          [api](state::Ref&) -> std::shared_ptr<const services::ApiService> { return api; }),
  });
  scope.set(providers::dashboardFiltersProvider, models::DashboardFilters(range));
  const models::DashboardFilters filters = scope.read(providers::dashboardFiltersProvider);

  // Listened to before the page: runs first when the answer is published.
  std::optional<Clock::time_point> arrived;
  const state::Subscription arrival = scope.listen(providers::dashboardProvider(filters), [&] {
    if (scope.read(providers::dashboardProvider(filters)).hasData()) {
      arrived = Clock::now();
    }
  });

  screens::DashboardScreen page(scope);
  page.refreshTimer()->stop(); // the bench does the ticks
  page.resize(1280, 820);
  page.show();
  // Listened to after the page: runs once the page has updated itself.
  std::optional<Clock::time_point> updated;
  const state::Subscription afterPage = scope.listen(providers::dashboardProvider(filters), [&] {
    if (scope.read(providers::dashboardProvider(filters)).hasData()) {
      updated = Clock::now();
    }
  });

  const auto waitForAnswer = [&] {
    QElapsedTimer timeout;
    timeout.start();
    while (!arrived && timeout.elapsed() < 60'000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return arrived.has_value();
  };
  // The page's own update has run inside the publication; what is left is
  // the frame, which the repaint manager has requested.
  const auto frameMs = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(page.window(), QEvent::UpdateRequest);
    return std::chrono::duration<double, std::milli>(Clock::now() - *arrived).count();
  };

  if (!waitForAnswer()) {
    std::fprintf(stderr, "the first dashboard never came\n");
    return 1;
  }
  const double firstMs = frameMs();
  QString query;
  for (const auto& [name, value] : filters.forQuery().toQueryParams()) {
    query += (query.isEmpty() ? QStringLiteral("?") : QStringLiteral("&")) + name +
             QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
  }
  const QByteArray body = [&] {
    // The same body once more, to time decoding on its own.
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-H"),
                QStringLiteral("Authorization: Bearer ") + token,
                QStringLiteral("http://127.0.0.1:%1/api/v1/dashboard").arg(port) + query});
    curl.waitForFinished(60'000);
    return curl.readAllStandardOutput();
  }();
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  const auto before = memoryKiB();

  std::vector<double> frames;
  std::vector<double> updates;
  for (int i = 0; i < refreshes; ++i) {
    arrived.reset();
    updated.reset();
    scope.invalidate(providers::dashboardProvider(filters));
    if (!waitForAnswer()) {
      std::fprintf(stderr, "refresh %d never came\n", i);
      return 1;
    }
    frames.push_back(frameMs());
    if (updated) {
      updates.push_back(std::chrono::duration<double, std::milli>(*updated - *arrived).count());
    }
  }
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  const auto after = memoryKiB();

  // New filters of the same range: the page is built again from nothing, now
  // with warm caches (what a chip click costs).
  const models::DashboardFilters again(range);
  arrived.reset();
  const state::Subscription secondArrival = scope.listen(providers::dashboardProvider(again), [&] {
    if (scope.read(providers::dashboardProvider(again)).hasData()) {
      arrived = Clock::now();
    }
  });
  scope.set(providers::dashboardFiltersProvider, again);
  if (!waitForAnswer()) {
    std::fprintf(stderr, "the dashboard for new filters never came\n");
    return 1;
  }
  const double secondMs = frameMs();

  std::vector<double> decodes;
  for (int i = 0; i < 50 && !body.isEmpty(); ++i) {
    const auto start = Clock::now();
    const auto document = models::json::Json::parse(body.toStdString());
    const auto dashboard = models::AgenticDashboard::fromJson(document);
    decodes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    (void)dashboard;
  }

  std::printf("dashboard page, %ld seeded tasks, range %s, %d refreshes\n", tasks,
              argc > 3 ? argv[3] : "24h", refreshes);
  std::printf("  body: %lld bytes; decoding it: median %.3f ms\n",
              static_cast<long long>(body.size()), percentile(decodes, 0.5));
  std::printf("  first show (page built):        %.2f ms\n", firstMs);
  std::printf("  new filters (page built again): %.2f ms\n", secondMs);
  std::printf("  refresh, answer -> frame:       median %.2f ms, p95 %.2f ms, max %.2f ms\n",
              percentile(frames, 0.5), percentile(frames, 0.95),
              *std::max_element(frames.begin(), frames.end()));
  std::printf("  of which the page's update:     median %.2f ms, p95 %.2f ms\n",
              percentile(updates, 0.5), percentile(updates, 0.95));
  std::printf("  memory (RSS): %ld KiB after the first show, %ld KiB after %d refreshes "
              "(peak %ld KiB)\n",
              before.first, after.first, refreshes, after.second);
  return 0;
}
