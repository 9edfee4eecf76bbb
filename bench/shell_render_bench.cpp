// How long one full frame of the window takes to paint, and how long the
// canvas behind it takes when its cached glows must be rendered again (a resize).
//
//   build/bin/shell_render_bench            (offscreen unless QT_QPA_PLATFORM is set)

#include "app.h"
#include "bench_application.h"
#include "no_credentials.h"
#include "providers/app_providers.h"
#include "screens/home_screen.h"
#include "services/config_service.h"
#include "services/settings_preferences_store.h"
#include "state/container.h"
#include "theme/app_fonts.h"
#include "theme/colors.h"
#include "theme/mesh_background.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_PaintWindow(benchmark::State& state) {
  // The shell over a configuration of its own, with no manager to start.
  const QTemporaryDir dir;
  auto prefs = std::make_shared<services::SettingsPreferencesStore>(dir.path() + "/prefs.ini");
  prefs->writeText(QString::fromLatin1(services::ConfigService::kConfigKey),
                   QStringLiteral(R"({"port":1,"autoStartBackend":false})"));
  auto config = std::make_shared<services::ConfigService>(prefs, std::make_shared<NoCredentials>());
  state::Container scope({providers::configServiceProvider.overrideWith(
      [config](state::Ref& /*ref*/) { return config; })});
  QuillmarkLiteApp window(*qApp, scope);
  while (window.home()->currentView() != window.home()->shell()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  window.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  window.show();
  QApplication::processEvents();
  QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&target);
    window.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PaintWindow)->Args({1280, 820})->Args({2560, 1440})->Unit(benchmark::kMillisecond);

void BM_ResizeCanvas(benchmark::State& state) {
  theme::MeshBackground canvas(theme::Brightness::Dark, nullptr);
  QImage target(2560, 1440, QImage::Format_ARGB32_Premultiplied);
  int width = 1200;
  for (auto _ : state) {
    // A new size every time, so the glows are rendered afresh.
    width = width == 1200 ? 1201 : 1200;
    canvas.resize(width, 800);
    QPainter painter(&target);
    canvas.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_ResizeCanvas)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  const auto app = benchApplication(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
