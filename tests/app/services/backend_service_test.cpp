/*
 * Exercises BackendService, the supervisor that launches and watches the manager, against real
 * child processes. Each test installs a fake manager script as the bundled executable, picks its
 * behaviour through FAKE_MODE, and reads back the JSON lines it leaves in FAKE_RECORD (pid, argv,
 * cwd and env) to count launches and see how each child was started. The service takes its config,
 * health probe and platform context as callbacks, so a test can change config or context between
 * calls and the next launch uses the new values. The fixture's destructor kills every recorded pid
 * still alive, so no child outlives its test.
 */
#include "services/api_health_probe.h"
#include "services/backend_service.h"
#include "support/await.h"
#include "support/processes.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using models::AppConfig;
using services::BackendService;
using services::BackendState;
using test_support::await;
using test_support::waitUntil;
using namespace std::chrono_literals;

using test_support::freePort;
// A pointer to the helper, so the checks below read as alive(pid).
constexpr auto alive = &test_support::processAlive;
// A supervisor over real child processes: fake managers written by the test
// into a temporary install, reached on a free port.
class BackendServiceTest : public ::testing::Test {
protected:
  // HOME, the record file and the executable all sit inside the temporary folder, and
  // XDG_DATA_HOME is dropped so the host's value cannot leak into derived paths. The free port
  // keeps parallel runs from answering each other's probes.
  BackendServiceTest() {
    root = dir.path();
    context.environment = QProcessEnvironment::systemEnvironment();
    context.environment.insert("HOME", root + "/home");
    context.environment.remove("XDG_DATA_HOME");
    context.environment.insert("FAKE_RECORD", root + "/record.jsonl");
    context.executablePath = root + "/app/bin/quillmark-lite-desktop";
    context.currentDir = root;
    config = AppConfig().copyWith({.port = freePort(), .dataDir = root + "/data"});
  }

  // The pids come from the record file, so any child the fake started is covered, including ones
  // the service has already lost track of.
  ~BackendServiceTest() override {
    // Nothing a test launched may outlive it.
    for (const qint64 pid : launchedPids()) {
      if (alive(pid)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
      }
    }
  }

  // The fake goes to app/libexec beside the app/bin executable path set in the constructor.
  // FAKE_MODE goes into the context environment that the launched child inherits. The old copy is
  // removed first because QFile::copy does not overwrite an existing file, and the owner execute
  // bit lets the service run it directly.
  void installExecutable(const QString& mode) {
    context.environment.insert("FAKE_MODE", mode);
    const QString target = root + "/app/libexec/quillmark-lite";
    QDir().mkpath(QFileInfo(target).path());
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLMARK_FIXTURES "/fake_manager.py"), target));
    QFile::setPermissions(target,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  // Both lambdas return config and context by value at each call, so an assignment to either field
  // after construction reaches the next launch.
  std::unique_ptr<BackendService>
  makeService(BackendService::HealthProbe probe = &services::apiHealthProbe) {
    return std::make_unique<BackendService>([this] { return config; }, std::move(probe),
                                            [this] { return context; });
  }

  // The real probe, counted; the fake turns healthy once `healthyFile` exists.
  BackendService::HealthProbe countingProbe(int healthyAt) {
    // probes counts every call. On call number healthyAt the marker file is created before
    // probing, so that same probe can already find the fake healthy. With healthyAt 30, probes 1
    // to 29 fail and probe 30 succeeds.
    return [this, healthyAt](AppConfig probed) {
      if (++probes == healthyAt) {
        QFile(healthyFile()).open(QIODevice::WriteOnly);
      }
      return services::apiHealthProbe(std::move(probed));
    };
  }
  [[nodiscard]] QString healthyFile() const { return root + "/healthy"; }

  int probes = 0;

  [[nodiscard]] std::vector<QJsonObject> records() const {
    return test_support::readJsonLines(root + "/record.jsonl");
  }

  // One pid per recorded launch, in launch order.
  [[nodiscard]] std::vector<qint64> launchedPids() const {
    std::vector<qint64> pids;
    for (const QJsonObject& line : records()) {
      pids.push_back(line.value("pid").toInteger());
    }
    return pids;
  }

  QTemporaryDir dir;
  QString root;
  utils::PlatformContext context;
  AppConfig config;
};

// A checkout with dist/index.js exists too, yet the record shows the bundled fake was run with
// only --headless. The working folder is root, the parent of root/data, and the port, data folder,
// watch paths and headless flag arrive as environment variables.
TEST_F(BackendServiceTest, LaunchesTheExecutableWithItsArgumentsFolderAndEnvironment) {
  installExecutable("healthy");
  // A built checkout is there too: the executable still wins.
  config = config.copyWith(
      {.managerPath = root + "/checkout", .claudeWatchPaths = QStringLiteral("/a;/b")});
  QDir().mkpath(root + "/checkout/dist");
  QFile(root + "/checkout/dist/index.js").open(QIODevice::WriteOnly);

  auto service = makeService();
  EXPECT_EQ(service->state(), BackendState::stopped);
  EXPECT_TRUE(await(service->ensureRunning()));
  EXPECT_EQ(service->state(), BackendState::running);
  ASSERT_NE(service->process(), nullptr);

  const auto lines = records();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].value("argv").toVariant().toStringList(), QStringList{"--headless"});
  EXPECT_EQ(lines[0].value("cwd").toString(), root) << "the parent of the data folder";
  const QJsonObject env = lines[0].value("env").toObject();
  EXPECT_EQ(env.value("QUILLMARK_PORT").toString(), QString::number(config.port()));
  EXPECT_EQ(env.value("QUILLMARK_DATA_DIR").toString(), root + "/data");
  EXPECT_EQ(env.value("QUILLMARK_CLAUDE_PATHS").toString(), "/a;/b");
  EXPECT_EQ(env.value("QUILLMARK_HEADLESS").toString(), "1");

  // Asking again finds it healthy and launches nothing.
  EXPECT_TRUE(await(service->ensureRunning()));
  EXPECT_EQ(records().size(), 1u);

  // Stopping clears process() and the child must exit within three seconds.
  const qint64 pid = lines[0].value("pid").toInteger();
  await(service->stop());
  EXPECT_EQ(service->state(), BackendState::stopped);
  EXPECT_EQ(service->process(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 3s));
}

// The data folder's parent does not exist yet; the launch creates it and uses it as the working
// folder.
TEST_F(BackendServiceTest, AFirstRunLaunchesInAWorkingFolderThatDidNotExistYet) {
  installExecutable("healthy");
  config = config.copyWith({.dataDir = root + "/fresh/install/data"});
  ASSERT_FALSE(QDir(root + "/fresh/install").exists());
  auto service = makeService();
  EXPECT_TRUE(await(service->ensureRunning()));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].value("cwd").toString(), root + "/fresh/install");
  await(service->stop());
}

// A second fake started by hand on the same port, with its own record file, so records() stays
// empty unless the service launches one itself.
TEST_F(BackendServiceTest, AManagerAlreadyAnsweringIsUsedAndNeverStopped) {
  QProcess other;
  QProcessEnvironment environment = context.environment;
  environment.insert("QUILLMARK_PORT", QString::number(config.port()));
  environment.insert("FAKE_MODE", "healthy");
  environment.insert("FAKE_RECORD", root + "/other.jsonl");
  other.setProcessEnvironment(environment);
  other.start("python3", {QStringLiteral(QUILLMARK_FIXTURES "/fake_manager.py")});
  ASSERT_TRUE(other.waitForStarted());
  auto service = makeService();
  // Waits until the hand-started fake answers, so ensureRunning sees a live manager rather than
  // racing its start.
  ASSERT_TRUE(waitUntil([&] { return await(services::apiHealthProbe(config)); }, 10s));

  EXPECT_TRUE(await(service->ensureRunning()));
  EXPECT_EQ(service->state(), BackendState::running);
  EXPECT_EQ(service->process(), nullptr);
  EXPECT_TRUE(records().empty()) << "nothing launched";

  await(service->stop());
  EXPECT_EQ(service->state(), BackendState::stopped);
  EXPECT_EQ(other.state(), QProcess::Running) << "a manager it did not launch is left alone";
  other.kill();
  other.waitForFinished();
}

// No fake is installed, so none of these cases can launch anything. Auto-start off ends stopped;
// the two with nothing to run end in error.
TEST_F(BackendServiceTest, NothingToLaunchOrNotAllowedToLaunch) {
  struct Case {
    const char* name;
    bool autoStart;
    QString managerPath;
    BackendState state;
  };
  QDir().mkpath(root + "/no-dist");
  for (const Case& c :
       {Case{"auto-start off", false, QString(), BackendState::stopped},
        Case{"folder without dist/index.js", true, root + "/no-dist", BackendState::error},
        Case{"no manager path", true, QString(), BackendState::error}}) {
    // Each case gets a fresh service built from the updated config.
    config = config.copyWith({.managerPath = c.managerPath, .autoStartBackend = c.autoStart});
    auto service = makeService();
    EXPECT_FALSE(await(service->ensureRunning())) << c.name;
    EXPECT_EQ(service->state(), c.state) << c.name;
    EXPECT_EQ(service->process(), nullptr) << c.name;
  }
  EXPECT_TRUE(records().empty());
}

// All three calls are issued before any is awaited, and the record must still hold exactly one
// launch.
TEST_F(BackendServiceTest, OverlappingCallsShareOneLaunch) {
  installExecutable("late:4");
  auto service = makeService();
  auto first = service->ensureRunning();
  auto second = service->start();
  auto third = service->ensureRunning();
  EXPECT_TRUE(await(std::move(first)));
  EXPECT_TRUE(await(std::move(second)));
  EXPECT_TRUE(await(std::move(third)));
  EXPECT_EQ(records().size(), 1u) << "one manager, however many callers";
  await(service->stop());
}

// The start gives up after thirty probes (see the next test), so health at the thirtieth is the
// latest that still counts. probes ends at exactly 30, showing probing stops once healthy.
TEST_F(BackendServiceTest, HealthyOnlyAtTheThirtiethProbeStillCountsAsStarted) {
  installExecutable("file:" + healthyFile());
  auto service = makeService(countingProbe(30));
  EXPECT_TRUE(await(service->start(), 40s));
  EXPECT_EQ(probes, 30);
  EXPECT_EQ(service->state(), BackendState::running);
  await(service->stop());
}

// healthyAt 31 is never reached because the service stops at thirty probes, so the fake is never
// healthy.
TEST_F(BackendServiceTest, NeverHealthyIsTerminatedThenKilled) {
  installExecutable("stubborn");
  auto service = makeService(countingProbe(31));
  auto starting = service->start();
  EXPECT_TRUE(waitUntil([&] { return service->state() == BackendState::starting; }));
  EXPECT_FALSE(await(std::move(starting), 40s));
  EXPECT_EQ(probes, 30) << "thirty probes, then it gives up";
  EXPECT_EQ(service->state(), BackendState::error);
  const qint64 pid = launchedPids().at(0);
  // It ignored SIGTERM and was killed after five more seconds; its exit
  // then clears the process.
  EXPECT_TRUE(waitUntil([&] { return !alive(pid) && service->process() == nullptr; }, 3s));
}

// The crash comes after the first healthy answer, so ensureRunning still returns true and the
// state turns to error afterwards.
TEST_F(BackendServiceTest, ACrashAfterStartingIsAnErrorAndTheNextCheckLaunchesAgain) {
  installExecutable("crash");
  auto service = makeService();
  EXPECT_TRUE(await(service->ensureRunning()));
  EXPECT_TRUE(waitUntil([&] { return service->state() == BackendState::error; }, 5s));
  EXPECT_EQ(service->process(), nullptr);

  // The context is read again for each launch, so the second launch runs the healthy mode; two
  // records confirm a fresh launch.
  context.environment.insert("FAKE_MODE", "healthy");
  EXPECT_TRUE(await(service->ensureRunning()));
  EXPECT_EQ(records().size(), 2u);
  await(service->stop());
}

// "0123456789" repeated 1000 times is 10000 characters; the newest 8000 start at offset 2000, a
// multiple of ten, so the kept log begins with "0123".
TEST_F(BackendServiceTest, LogKeepsTheNewestEightThousandCharacters) {
  installExecutable("chatty");
  auto service = makeService();
  EXPECT_TRUE(await(service->ensureRunning()));
  ASSERT_TRUE(waitUntil([&] { return service->log().size() == 8000; }));
  const QString expected = QString("0123456789").repeated(1000).right(8000);
  EXPECT_EQ(service->log(), expected);
  await(service->stop());
}

// "é" must survive even when its bytes arrive in separate reads, and the invalid bytes leave no
// trace between the two markers.
TEST_F(BackendServiceTest, OutputIsDecodedAsUtf8AcrossReadsAndInvalidPiecesAreLeftOut) {
  installExecutable("utf8");
  auto service = makeService();
  EXPECT_TRUE(await(service->ensureRunning()));
  ASSERT_TRUE(waitUntil([&] { return service->log().contains("after|"); }));
  EXPECT_EQ(service->log(), QStringLiteral("café|after|"));
  await(service->stop());
}

// The pid is taken as soon as the fake has recorded itself, while the start is still pending.
TEST_F(BackendServiceTest, DisposeStopsTheManagerEvenWhenTheSupervisorIsGone) {
  installExecutable("stubborn");
  auto service = makeService();
  auto starting = service->start();
  ASSERT_TRUE(waitUntil([&] { return !launchedPids().empty(); }, 5s));
  const qint64 pid = launchedPids().front();
  service->dispose();
  service.reset();
  // SIGTERM is ignored by this one; SIGKILL follows five seconds later.
  EXPECT_TRUE(alive(pid));
  EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 8s));
  EXPECT_FALSE(await(std::move(starting)));
}

// No fake is installed, so the built checkout is run with node.
TEST_F(BackendServiceTest, BuiltSourcesRunWithTheRealNode) {
  config = config.copyWith({.managerPath = root + "/checkout"});
  QDir().mkpath(root + "/checkout/dist");
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLMARK_FIXTURES "/fake_manager.js"),
                          root + "/checkout/dist/index.js"));
  auto service = makeService();
  auto starting = service->start();
  // The process exists as soon as start() returns, before the start is awaited.
  ASSERT_NE(service->process(), nullptr);
  EXPECT_EQ(service->process()->program(), "node");
  EXPECT_EQ(service->process()->arguments(), QStringList{root + "/checkout/dist/index.js"});
  EXPECT_EQ(service->process()->workingDirectory(), root + "/checkout");
  EXPECT_EQ(service->process()->processEnvironment().value("NODE_OPTIONS"),
            "--experimental-sqlite");

  // Node accepts that option from 22.5 on; an older node refuses to start
  // with it, which the supervisor reports as an error.
  QProcess version;
  version.start("node", {"--version"});
  version.waitForFinished();
  // "v22.5.0" trims to "22.5.0" after mid(1) drops the "v", giving parts 22, 5 and 0, so
  // sqliteNode is true; "v20.11.1" gives false. With no node at all the output is empty, split
  // yields one empty part, and the result is false.
  const QStringList parts = QString::fromLatin1(version.readAll()).trimmed().mid(1).split('.');
  const bool sqliteNode = parts.size() >= 2 && (parts[0].toInt() > 22 ||
                                                (parts[0].toInt() == 22 && parts[1].toInt() >= 5));
  EXPECT_EQ(await(std::move(starting), 40s), sqliteNode);
  EXPECT_EQ(service->state(), sqliteNode ? BackendState::running : BackendState::error);
  await(service->stop());
}

} // namespace
