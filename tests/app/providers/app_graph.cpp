/*
 * Builds a private world for state-graph tests: a temporary root holding a fake HOME, a
 * preferences file and an install tree, plus an in-memory credential store whose reads can be held
 * back by a gate. The constructor fixes the platform context. store and storeText seed the
 * preferences file, and installManager copies a fake manager script into the install, choosing its
 * behaviour through the environment. overrides() hands a root container a ConfigService and a
 * context provider bound to this world, and the JSON-lines record written by launched managers
 * feeds launches() and the kill in the destructor.
 */
#include "app/providers/app_graph.h"

#include "providers/app_providers.h"
#include "services/config_service.h"
#include "services/settings_preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <nlohmann/json.hpp>

#include <csignal>

namespace test_support {

// With a gate set, the read suspends until the gate resolves, so a test can keep the configuration
// loading as long as it likes; the resolved value is discarded.
QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key) {
  if (gate) {
    (void)co_await gate->task();
  }
  const auto found = items.find(key);
  // A missing key yields nullopt, not an empty string.
  co_return found != items.end() ? std::optional<QString>(found->second) : std::nullopt;
}

// Replaces any earlier secret under the same key without suspending.
QCoro::Task<> MemoryCredentialStore::write(QString key, QString secret) {
  items[key] = secret;
  co_return;
}

// Erasing a key that is absent does nothing.
QCoro::Task<> MemoryCredentialStore::remove(QString key) {
  items.erase(key);
  co_return;
}

// root is taken from dir, so dir must be declared before root in the class for the temporary
// directory to exist first.
AppGraph::AppGraph() : root(dir.path()) {
  // Starts from the real environment, then points HOME into the temporary root and drops
  // XDG_DATA_HOME so that neither leads outside it.
  context.environment = QProcessEnvironment::systemEnvironment();
  context.environment.insert("HOME", root + "/home");
  context.environment.remove("XDG_DATA_HOME");
  // The record file that launches() reads, one line per launched fake manager.
  context.environment.insert("FAKE_RECORD", root + "/record.jsonl");
  // Puts the executable under root/app/bin, so the libexec directory that installManager fills
  // sits beside it.
  context.executablePath = root + "/app/bin/quillmark-lite-desktop";
  context.currentDir = root;
  // Only home is created here; the install directories appear when installManager runs.
  QDir().mkpath(root + "/home");
}

// Kills leftover fake managers so that a failing test does not leave processes behind.
AppGraph::~AppGraph() {
  killLaunched();
}

void AppGraph::store(const models::AppConfig& config) {
  storeText(QString::fromStdString(config.toJson().dump()));
}

// Writes raw text under the config service's key, so a test can also store text that is not a
// valid configuration.
void AppGraph::storeText(const QString& text) {
  services::SettingsPreferencesStore(root + "/prefs.conf")
      .writeText(QString::fromLatin1(services::ConfigService::kConfigKey), text);
}

void AppGraph::installManager(const QString& mode) {
  // Only the context changes here, and overrides() copies the context, so the mode reaches scopes
  // built after this call.
  context.environment.insert("FAKE_MODE", mode);
  const QString target = root + "/app/libexec/quillmark-lite";
  QDir().mkpath(QFileInfo(target).path());
  // QFile::copy does not overwrite an existing file, so the earlier copy is removed first.
  QFile::remove(target);
  QFile::copy(QStringLiteral(QUILLMARK_FIXTURES "/fake_manager.py"), target);
  // Owner read, write and execute, so the script can be started directly.
  QFile::setPermissions(target,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::vector<state::Override> AppGraph::overrides() {
  // Copied by value: later changes to context do not reach a scope already built from these
  // overrides.
  const utils::PlatformContext fixed = context;
  auto contextFn = [fixed] { return fixed; };
  // Uses the same prefs.conf path that store() writes, and shares the credentials object the tests
  // inspect.
  auto service = std::make_shared<services::ConfigService>(
      std::make_shared<services::SettingsPreferencesStore>(root + "/prefs.conf"), credentials,
      contextFn);
  return {
      providers::configServiceProvider.overrideWith([service](state::Ref&) { return service; }),
      providers::platformContextProvider.overrideWith(
          [contextFn](state::Ref&) -> services::BackendService::ContextProvider {
            return contextFn;
          }),
  };
}

std::vector<QJsonObject> AppGraph::launches() const {
  return readJsonLines(root + "/record.jsonl");
}

// Each recorded pid that is still alive gets SIGKILL, which cannot be ignored the way SIGTERM can.
void AppGraph::killLaunched() const {
  for (const QJsonObject& line : launches()) {
    const qint64 pid = line.value("pid").toInteger();
    if (processAlive(pid)) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
}

} // namespace test_support
