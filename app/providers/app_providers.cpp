/*
 * Builds the application's state cells and the functions behind them. The configuration holder
 * drives both the supervisor cell and the API client cell. The readiness query watches the
 * supervisor, and every data query watches readiness and then the client, so a new configuration
 * value rebuilds the chain from the top. A replaced supervisor is handed to the shared
 * BackendShutdowns when its cell is disposed, and the next supervisor's probes wait on it.
 */
#include "providers/app_providers.h"

#include "providers/backend_shutdowns.h"
#include "services/api_health_probe.h"
#include "services/api_service.h"
#include "services/app_config_notifier.h"
#include "services/config_service.h"
#include "services/keychain_credential_store.h"
#include "services/settings_preferences_store.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace providers {

using models::AppConfig;
using services::ApiService;
using services::AppConfigNotifier;
using services::BackendService;
using state::Ref;

namespace {

// The configuration as the supervisor's source sees it at each call: the
// held record, the default record while loading, the load's failure.
AppConfig currentConfig(const QPointer<AppConfigNotifier>& holder) {
  // The holder may already be gone when the supervisor calls back late; the default record stands
  // in then.
  if (holder.isNull()) {
    return AppConfig();
  }
  const AppConfigValue& value = holder->value();
  // Rethrown so that a probe or launch started after the load failed ends with that same error.
  if (value.hasError()) {
    std::rethrow_exception(value.error());
  }
  const AppConfig* held = value.dataOrNull();
  return held != nullptr ? *held : AppConfig();
}

// Waits for every earlier supervisor's stop before probing, so an old manager that still answers
// is not counted as the new one.
QCoro::Task<bool> probeAfterShutdowns(std::shared_ptr<BackendShutdowns> shutdowns,
                                      AppConfig config) {
  co_await shutdowns->settled();
  const bool healthy = co_await services::apiHealthProbe(std::move(config));
  co_return healthy;
}

std::shared_ptr<BackendService> makeBackendService(Ref& ref) {
  (void)ref.watch(appConfigProvider);
  // A guarded pointer, because the supervisor's config source can outlive the holder.
  const QPointer<AppConfigNotifier> holder(ref.object(appConfigProvider));
  // Read, not watched: the one BackendShutdowns lives for the whole run and never triggers a
  // rebuild.
  const std::shared_ptr<BackendShutdowns> shutdowns = ref.read(backendShutdownsProvider);
  // Not a lambda coroutine: the probe's coroutine takes its inputs by value.
  auto probe = [shutdowns](AppConfig config) {
    return probeAfterShutdowns(shutdowns, std::move(config));
  };
  // Deleted from the event loop: its own coroutines and signals may be on
  // the stack when the last owner lets go.
  std::shared_ptr<BackendService> service(
      new BackendService([holder] { return currentConfig(holder); }, std::move(probe),
                         ref.read(platformContextProvider)),
      [](BackendService* discarded) { discarded->deleteLater(); });
  // On disposal the supervisor goes to the shutdowns, which stop it and keep it alive until that
  // stop ends.
  ref.onDispose([shutdowns, service] { shutdowns->track(service); });
  return service;
}

// Takes its inputs by value, since the coroutine keeps running after the Ref that produced them is
// gone.
QCoro::Task<bool> ensureReady(std::shared_ptr<BackendService> backend,
                              QPointer<AppConfigNotifier> holder, state::RunToken run) {
  if (holder && holder->value().isLoading()) {
    // The loaded configuration makes a new supervisor and so a new run; this
    // one only waits for it rather than launching from the default record.
    co_await qCoro(holder.data(), &AppConfigNotifier::valueChanged);
    // A run replaced while waiting for the load ends with false and launches nothing.
    if (!run.current()) {
      co_return false;
    }
  }
  if (holder && holder->value().hasError()) {
    std::rethrow_exception(holder->value().error());
  }
  // Concurrent calls on one supervisor share a single launch inside ensureRunning.
  const bool ready = co_await backend->ensureRunning();
  // Synchronising the token publishes a new configuration value, so it is skipped once this run is
  // no longer current.
  if (ready && holder && run.current()) {
    co_await holder->syncAdminTokenFromBackend();
  }
  co_return ready;
}

// A plain function: it reads the Ref synchronously, then hands copies to the coroutine.
QCoro::Task<bool> runBackendReady(Ref& ref) {
  std::shared_ptr<BackendService> backend = ref.watch(backendServiceProvider);
  return ensureReady(std::move(backend), QPointer<AppConfigNotifier>(ref.object(appConfigProvider)),
                     ref.run());
}

std::shared_ptr<const ApiService> makeApiService(Ref& ref) {
  const AppConfigValue config = ref.watch(appConfigProvider);
  // The load's failure makes this cell fail too, so every data query that goes through watchApi
  // fails with it.
  if (config.hasError()) {
    std::rethrow_exception(config.error());
  }
  const AppConfig* held = config.dataOrNull();
  return std::make_shared<const ApiService>(held != nullptr ? *held : AppConfig());
}

QCoro::Task<std::optional<services::HealthStatus>>
fetchHealth(std::shared_ptr<const ApiService> api) {
  // Every exception from the request maps to none, so the health query itself never fails.
  try {
    const services::HealthStatus health = co_await api->health();
    co_return health;
  } catch (...) {
    co_return std::nullopt; // no answer, time-out, HTTP error, bad body: none
  }
}

// Every data query watches readiness first, without waiting for it, then
// the API client; each asks the client once.
std::shared_ptr<const ApiService> watchApi(Ref& ref) {
  (void)ref.watch(backendReadyProvider);
  // Watched after readiness, so a readiness publish reruns the query even when the client is
  // unchanged.
  return ref.watch(apiServiceProvider);
}

} // namespace

const state::Cell<BackendService::ContextProvider>
    platformContextProvider([](Ref& /*ref*/) -> BackendService::ContextProvider {
      // Returns the lookup function itself, not its result, so the supervisor can ask for the
      // context whenever it needs it.
      return &utils::PlatformContext::current;
    });

const state::Cell<std::shared_ptr<BackendShutdowns>> backendShutdownsProvider([](Ref& /*ref*/) {
  return std::make_shared<BackendShutdowns>();
});

const state::Cell<std::shared_ptr<services::ConfigService>> configServiceProvider([](Ref& /*ref*/) {
  return std::make_shared<services::ConfigService>(
      std::make_shared<services::SettingsPreferencesStore>(),
      std::make_shared<services::KeychainCredentialStore>());
});

// The value getter and change signal let the cell republish each value the notifier emits. The
// notifier is rebuilt only if the config service cell changes.
const state::Holder<AppConfigNotifier, AppConfigValue> appConfigProvider(
    [](Ref& ref) { return std::make_unique<AppConfigNotifier>(ref.watch(configServiceProvider)); },
    &AppConfigNotifier::value, &AppConfigNotifier::valueChanged);

const state::Cell<std::shared_ptr<BackendService>> backendServiceProvider(&makeBackendService);

// The readiness run receives the Ref's run token, which is how ensureReady tells that it has been
// replaced.
const state::Query<bool> backendReadyProvider(&runBackendReady);

const state::Cell<std::shared_ptr<const ApiService>> apiServiceProvider(&makeApiService);

const state::Query<std::optional<services::HealthStatus>> healthProvider([](Ref& ref) {
  (void)ref.watch(backendReadyProvider);
  // Readiness is watched only to rerun after each publish; its value is not used.
  return fetchHealth(ref.watch(apiServiceProvider));
});

const state::Settable<models::DashboardFilters> dashboardFiltersProvider([] {
  return models::DashboardFilters(); // the last 24 hours, nothing else
});

const state::QueryFamily<models::DashboardFilters, models::AgenticDashboard>
    dashboardProvider([](Ref& ref, const models::DashboardFilters& filters) {
      return watchApi(ref)->dashboard(filters.forQuery());
    });

const state::Settable<std::int64_t> tasksPageProvider([] { return std::int64_t{0}; });

const state::QueryFamily<models::DashboardFilters, models::TaskListResponse>
    tasksProvider([](Ref& ref, const models::DashboardFilters& filters) {
      const std::shared_ptr<const ApiService> api = watchApi(ref);
      // The page is watched too, so turning a page reruns this query for the current filters.
      const std::int64_t page = ref.watch(tasksPageProvider);
      return api->tasks(filters.forQuery(), page);
    });

// Keyed by task id, so each task that is shown has its own query.
const state::QueryFamily<QString, models::TaskDetail>
    taskDetailProvider([](Ref& ref, const QString& id) { return watchApi(ref)->task(id); });

const state::Query<std::vector<models::Agent>> agentsProvider([](Ref& ref) {
  return watchApi(ref)->agents();
});

const state::Query<models::CollectorStatus> collectorStatusProvider([](Ref& ref) {
  return watchApi(ref)->collectors();
});

const state::Query<models::McpConfig> mcpConfigProvider([](Ref& ref) {
  return watchApi(ref)->mcpConfig();
});

} // namespace providers
