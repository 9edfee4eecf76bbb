#pragma once

#include "app/state/deferred.h"
#include "models/app_config.h"
#include "services/credential_store.h"
#include "state/container.h"
#include "support/processes.h"
#include "utils/platform_context.h"

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace test_support {

// The credential store in memory: the graph's tests are about the graph, and
// the real Secret Service has tests of its own.
class MemoryCredentialStore final : public services::CredentialStore {
public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString secret) override;
  QCoro::Task<> remove(QString key) override;

  std::map<QString, QString> items;
  // When set, reads wait until it is resolved: a configuration that takes
  // its time to load.
  std::optional<Deferred<bool>> gate;
};

// The application's real state graph over a private world: preferences in a
// temporary file, a temporary HOME, and an install in which a fake manager
// (tests/app/services/fixtures/fake_manager.py) can be put where the
// application looks for its bundled manager.
class AppGraph {
public:
  AppGraph();
  ~AppGraph();
  AppGraph(const AppGraph&) = delete;
  AppGraph& operator=(const AppGraph&) = delete;

  // Stores the configuration's JSON form, as an earlier run would have.
  void store(const models::AppConfig& config);
  void storeText(const QString& text);
  // Puts the fake manager in the install, misbehaving as `mode` says.
  void installManager(const QString& mode);

  // The overrides that make a root scope use this world.
  [[nodiscard]] std::vector<state::Override> overrides();

  // What the fake managers launched so far recorded, one object per launch.
  [[nodiscard]] std::vector<QJsonObject> launches() const;
  // Stops every fake manager still alive.
  void killLaunched() const;

  QTemporaryDir dir;
  QString root;
  utils::PlatformContext context;
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
};

} // namespace test_support
