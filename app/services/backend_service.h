#pragma once

#include "models/app_config.h"
#include "services/backend_state.h"
#include "utils/platform_context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QProcess;

namespace services {

// Makes sure a manager answers at the configured address: records one that
// already answers, or launches one as a child process, waits until it is
// healthy, watches it, and stops it again on request. It never stops a
// manager it did not launch, and never runs two at once.
class BackendService final : public QObject {
  Q_OBJECT

public:
  using ConfigSource = std::function<models::AppConfig()>;
  // Whether the manager at the configuration's address answers healthy;
  // every failure counts as not healthy. A probe may still be running when
  // the supervisor is deleted, so it must not be a lambda coroutine with
  // captures (they would die with the supervisor's copy of it).
  using HealthProbe = std::function<QCoro::Task<bool>(models::AppConfig)>;
  using ContextProvider = std::function<utils::PlatformContext()>;

  static constexpr int kLogLimit = 8000;
  static constexpr int kProbeCount = 30;
  static constexpr int kProbeIntervalMs = 500;
  static constexpr int kTerminateWaitMs = 5000;

  BackendService(ConfigSource config, HealthProbe probe,
                 ContextProvider context = &utils::PlatformContext::current,
                 QObject* parent = nullptr);
  // Stops what it launched, as dispose() does.
  ~BackendService() override;

  // True when a manager answers healthy, launching one when none does and
  // auto-start is on.
  [[nodiscard]] QCoro::Task<bool> ensureRunning();
  // Launches a manager (unless one is held) and waits until it is healthy.
  [[nodiscard]] QCoro::Task<bool> start();
  // Ends the process this supervisor launched, if any.
  [[nodiscard]] QCoro::Task<> stop();
  // Begins stop() without waiting; the stopping goes on if the supervisor is deleted.
  void dispose();

  [[nodiscard]] BackendState state() const { return state_; }
  // The process launched last and not yet known to have ended.
  [[nodiscard]] QProcess* process() const { return process_; }
  // The tail of what that process wrote, stdout and stderr in arrival order.
  [[nodiscard]] const QString& log() const { return log_; }

signals:
  void stateChanged();

public:
  struct Outcome; // shared by overlapping calls; see the .cpp

private:
  [[nodiscard]] QCoro::Task<bool> shared(bool launchOnly);
  [[nodiscard]] QCoro::Task<bool> runEnsureRunning();
  [[nodiscard]] QCoro::Task<bool> runStart();
  [[nodiscard]] QProcess* launch(const models::AppConfig& config, const QString& executable,
                                 bool builtSources, const utils::PlatformContext& context);
  void watchOutput(QProcess* process);
  void onExit(QProcess* process);
  void appendLog(const QString& text);
  void setState(BackendState state);

  // Free of the supervisor, so that it outlives a supervisor that is deleted.
  static QCoro::Task<> killProcess(QPointer<QProcess> process);

  ConfigSource config_;
  HealthProbe probe_;
  ContextProvider context_;
  QProcess* process_ = nullptr;
  BackendState state_ = BackendState::stopped;
  QString log_;
  std::shared_ptr<Outcome> inFlight_;
};

} // namespace services
