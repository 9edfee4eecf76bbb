// The supervisor with the real manager: found beside the application's
// executable, launched with its environment, healthy, and stopped cleanly.

#include "models/app_config.h"
#include "services/api_health_probe.h"
#include "services/backend_service.h"
#include "support/await.h"
#include "support/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using services::BackendService;
using services::BackendState;
using test_support::await;

TEST(SupervisedManagerTest, TheBundledManagerStartsHealthyAndStopsCleanly) {
  QTemporaryDir dir;
  const int port = test_support::freePort();

  utils::PlatformContext context = utils::PlatformContext::current();
  // The manager's home is the temporary directory, which is removed with dir when the test ends.
  context.environment.insert("HOME", dir.path());
  // The application's executable sits in bin/, the manager in ../libexec/.
  const QString libexec = QFileInfo(QStringLiteral(QUILLMARK_MANAGER_BINARY)).path();
  context.executablePath = QDir::cleanPath(libexec + "/../bin/quillmark-lite-desktop");
  const models::AppConfig config =
      models::AppConfig().copyWith({.port = port, .dataDir = dir.path() + "/data"});

  // The service gets the config, the health check and the platform context from these three
  // callables; each lambda holds its own copy.
  BackendService service([config] { return config; }, &services::apiHealthProbe,
                         [context] { return context; });
  ASSERT_TRUE(await(service.ensureRunning(), std::chrono::seconds(30)))
      << service.log().toStdString();
  EXPECT_EQ(service.state(), BackendState::running);
  ASSERT_NE(service.process(), nullptr);
  // The config sets no managerPath, so this shows the binary was found from executablePath alone.
  EXPECT_EQ(service.process()->program(), QStringLiteral(QUILLMARK_MANAGER_BINARY));
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/data/admin-token"));
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/data/quillmark-lite.db"));

  const qint64 pid = service.process()->processId();
  // stop() is awaited before the checks, so the state and the pid are read after the process has
  // gone.
  await(service.stop());
  EXPECT_EQ(service.state(), BackendState::stopped);
  EXPECT_FALSE(test_support::processAlive(pid)) << "the manager ended on SIGTERM";
  // The manager's own output never carries its token.
  QFile tokenFile(dir.path() + "/data/admin-token");
  ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
  const QString token = QString::fromLatin1(tokenFile.readAll()).trimmed();
  // An empty token would be contained in any log, so it must be non-empty for the next check to
  // mean anything.
  EXPECT_FALSE(token.isEmpty());
  EXPECT_FALSE(service.log().contains(token));
}

} // namespace
