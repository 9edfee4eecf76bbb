#include "services/backend_service.h"

#include "utils/app_paths.h"

#include <QDir>
#include <QProcess>
#include <QStringDecoder>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <coroutine>
#include <vector>

namespace services {

using models::AppConfig;
using utils::AppPaths;

// The outcome of a running ensureRunning()/start(). Calls that overlap it
// (the restart action and the readiness check may ask at the same moment)
// wait for it and take its result instead of launching a second manager.
struct BackendService::Outcome {
  bool done = false;
  bool result = false;
  std::vector<std::coroutine_handle<>> waiters;

  void finish(bool value) {
    done = true;
    result = value;
    for (const std::coroutine_handle<> waiter : std::exchange(waiters, {})) {
      waiter.resume();
    }
  }
};

namespace {

struct OutcomeAwaiter {
  std::shared_ptr<BackendService::Outcome> outcome;

  [[nodiscard]] bool await_ready() const noexcept { return outcome->done; }
  void await_suspend(std::coroutine_handle<> waiter) { outcome->waiters.push_back(waiter); }
  [[nodiscard]] bool await_resume() const noexcept { return outcome->result; }
};

// Each output stream has its own decoder, so a character split across two
// reads is decoded whole. A piece that is not valid UTF-8 is left out and
// the stream starts afresh.
class StreamDecoder {
public:
  [[nodiscard]] std::optional<QString> decode(const QByteArray& bytes) {
    QString text = decoder_.decode(bytes);
    if (decoder_.hasError()) {
      decoder_ = QStringDecoder(QStringDecoder::Utf8);
      return std::nullopt;
    }
    return text;
  }

private:
  QStringDecoder decoder_{QStringDecoder::Utf8};
};

} // namespace

BackendService::BackendService(ConfigSource config, HealthProbe probe, ContextProvider context,
                               QObject* parent)
    : QObject(parent), config_(std::move(config)), probe_(std::move(probe)),
      context_(std::move(context)) {}

BackendService::~BackendService() {
  if (process_ != nullptr) {
    dispose();
  }
}

QCoro::Task<bool> BackendService::ensureRunning() {
  const bool healthy = co_await shared(false);
  co_return healthy;
}

QCoro::Task<bool> BackendService::start() {
  const bool healthy = co_await shared(true);
  co_return healthy;
}

QCoro::Task<bool> BackendService::shared(bool launch) {
  if (inFlight_) {
    // A named awaiter: g++ 12 destroys a temporary one in a co_await twice,
    // which released the shared outcome once too often.
    OutcomeAwaiter awaiter{inFlight_};
    const bool shared = co_await awaiter;
    co_return shared;
  }
  const auto outcome = std::make_shared<Outcome>();
  inFlight_ = outcome;
  const QPointer<BackendService> self(this);
  bool result = false;
  try {
    if (launch) {
      result = co_await runStart();
    } else {
      result = co_await runEnsureRunning();
    }
  } catch (...) {
    result = false;
  }
  if (self && inFlight_ == outcome) {
    inFlight_.reset();
  }
  outcome->finish(result);
  co_return result;
}

QCoro::Task<bool> BackendService::runEnsureRunning() {
  const QPointer<BackendService> self(this);
  const AppConfig config = config_();
  const bool healthy = co_await probe_(config);
  if (!self) {
    co_return false;
  }
  if (healthy) {
    setState(BackendState::running);
    co_return true;
  }
  if (config.autoStartBackend()) {
    const bool started = co_await runStart();
    co_return started;
  }
  setState(BackendState::stopped);
  co_return false;
}

QCoro::Task<bool> BackendService::runStart() {
  if (process_ != nullptr) {
    const bool healthy = co_await runEnsureRunning();
    co_return healthy;
  }
  const QPointer<BackendService> self(this);
  const AppConfig config = config_();
  const utils::PlatformContext context = context_();
  const std::optional<QString> executable = AppPaths::resolveBackendBinary(context);
  const bool builtSources = !executable && AppPaths::hasManagerDist(config.managerPath());
  if (!executable && !builtSources) {
    setState(BackendState::error); // nothing to launch
    co_return false;
  }

  setState(BackendState::starting);
  log_.clear();
  QProcess* launched = launch(config, executable.value_or(QString()), builtSources, context);
  process_ = launched;
  const QPointer<QProcess> watched(launched);

  const bool started =
      co_await qCoro(launched).waitForStarted(std::chrono::milliseconds(kTerminateWaitMs));
  if (!self) {
    co_return false;
  }
  if (!started) {
    if (process_ == watched.data()) {
      process_ = nullptr;
    }
    co_await killProcess(watched);
    if (watched) {
      watched->deleteLater(); // never ran, so no exit will delete it
    }
    if (self) {
      setState(BackendState::error);
    }
    co_return false;
  }

  for (int probe = 0; probe < kProbeCount; ++probe) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(kProbeIntervalMs));
    if (!self) {
      co_return false;
    }
    const bool healthy = co_await probe_(config_());
    if (!self) {
      co_return false;
    }
    if (healthy) {
      setState(BackendState::running);
      co_return true;
    }
  }

  // Never became healthy: end it. It stays held until its exit is seen.
  co_await killProcess(watched);
  if (self) {
    setState(BackendState::error);
  }
  co_return false;
}

QProcess* BackendService::launch(const AppConfig& config, const QString& executable,
                                 bool builtSources, const utils::PlatformContext& context) {
  // No parent: a process that is being stopped must outlive its supervisor.
  // It deletes itself once it has ended. Should the application quit before
  // a stubborn manager ends, it has at least received SIGTERM.
  auto* process = new QProcess;
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setProcessEnvironment(AppPaths::backendEnvironment(config, context));
  if (builtSources) {
    const QString entry = AppPaths::join(
        AppPaths::join(config.managerPath(), QStringLiteral("dist")), QStringLiteral("index.js"));
    // "node" is found on the search path this application inherited.
    process->setProgram(QStringLiteral("node"));
    process->setArguments({entry});
    process->setWorkingDirectory(config.managerPath());
  } else {
    process->setProgram(executable);
    process->setArguments({QStringLiteral("--headless")});
    // On a first run the data folder's parent (the per-user install folder)
    // may not exist yet; a process cannot start in a missing folder.
    const QString workingDir =
        AppPaths::backendWorkingDir(config.dataDir(), config.managerPath(), context);
    QDir().mkpath(workingDir);
    process->setWorkingDirectory(workingDir);
  }
  watchOutput(process);
  connect(process, &QProcess::finished, this, [this, process] { onExit(process); });
  // Deleted once its exit has been delivered everywhere: a coroutine waiting
  // for that exit is resumed by a queued call, which must run first. This
  // queued call is posted before it, and only then posts the deletion.
  connect(process, &QProcess::finished, process, [process] {
    QMetaObject::invokeMethod(process, &QObject::deleteLater, Qt::QueuedConnection);
  });
  process->start();
  return process;
}

void BackendService::watchOutput(QProcess* process) {
  auto out = std::make_shared<StreamDecoder>();
  auto err = std::make_shared<StreamDecoder>();
  connect(process, &QProcess::readyReadStandardOutput, this, [this, process, out] {
    if (const auto text = out->decode(process->readAllStandardOutput())) {
      appendLog(*text);
    }
  });
  connect(process, &QProcess::readyReadStandardError, this, [this, process, err] {
    if (const auto text = err->decode(process->readAllStandardError())) {
      appendLog(*text);
    }
  });
}

void BackendService::onExit(QProcess* process) {
  if (process_ == process) {
    process_ = nullptr;
  }
  if (state_ == BackendState::running || state_ == BackendState::starting) {
    setState(BackendState::error);
  }
}

QCoro::Task<> BackendService::stop() {
  QProcess* held = std::exchange(process_, nullptr);
  const QPointer<BackendService> self(this);
  if (held != nullptr) {
    co_await killProcess(held);
  }
  if (self) {
    setState(BackendState::stopped);
  }
}

void BackendService::dispose() {
  // The kill sequence holds only the process, never the supervisor.
  (void)stop();
}

QCoro::Task<> BackendService::killProcess(QPointer<QProcess> process) {
  if (!process || process->state() == QProcess::NotRunning) {
    co_return;
  }
  process->terminate();
  const bool exited =
      co_await qCoro(process.data()).waitForFinished(std::chrono::milliseconds(kTerminateWaitMs));
  if (!exited && process && process->state() != QProcess::NotRunning) {
    process->kill(); // and return at once; its exit deletes it
  }
}

void BackendService::appendLog(const QString& text) {
  log_ += text;
  if (log_.size() > kLogLimit) {
    log_ = log_.right(kLogLimit);
  }
}

void BackendService::setState(BackendState state) {
  state_ = state;
  emit stateChanged();
}

} // namespace services
