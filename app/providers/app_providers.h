#pragma once

#include "models/agent.h"
#include "models/app_config.h"
#include "models/collector_status.h"
#include "models/dashboard.h"
#include "models/dashboard_filters.h"
#include "models/mcp_config.h"
#include "models/task_detail.h"
#include "models/task_list_response.h"
#include "services/backend_service.h"
#include "services/health_status.h"
#include "state/async_value.h"
#include "state/cell.h"
#include "state/holder.h"
#include "state/query.h"
#include "state/query_family.h"
#include "state/settable.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace services {
class ApiService;
class AppConfigNotifier;
class ConfigService;
} // namespace services

namespace providers {

class BackendShutdowns;

// The application's state graph: its services and the data the pages show.
// Every cell lives in the one root scope (state::Container) made at start-up.
//
// How the graph moves:
// - appConfigProvider holds the configuration; every value it publishes (the
//   load ending, a save, a cleared or synchronised token) makes a new
//   supervisor and a new API client. The old supervisor is stopped; the new
//   one's probes wait until that stop has ended.
// - backendReadyProvider makes sure a manager answers (launching one when
//   allowed) and then takes over the manager's token file. Its first run
//   waits until the configuration has loaded, so no manager is ever launched
//   from the default record only to be replaced a moment later.
// - Overlapping readiness checks on one supervisor (the settings' restart
//   and the readiness run it invalidated) share one launch: the supervisor
//   makes later callers wait for the call in flight.
// - healthProvider and the data queries watch readiness without waiting for
//   it: they run at once, and again whenever readiness publishes (starting
//   again or finishing) or the configuration changes.

using AppConfigValue = state::AsyncValue<models::AppConfig>;

// The process's environment, executable and folders, as the supervisor sees
// them when it looks for the manager. Tests hand in a fake install here.
extern const state::Cell<services::BackendService::ContextProvider> platformContextProvider;
// The stops of replaced supervisors still running (see BackendShutdowns).
extern const state::Cell<std::shared_ptr<BackendShutdowns>> backendShutdownsProvider;

// One configuration store for the run: preferences plus the credential store.
extern const state::Cell<std::shared_ptr<services::ConfigService>> configServiceProvider;
// The configuration holder: loading, then the record or the load's failure.
extern const state::Holder<services::AppConfigNotifier, AppConfigValue> appConfigProvider;
// A new supervisor for each configuration value, in state stopped.
extern const state::Cell<std::shared_ptr<services::BackendService>> backendServiceProvider;
// Whether a manager answers healthy.
extern const state::Query<bool> backendReadyProvider;
// A new API client for each configuration value (the default record while
// loading); fails with the configuration's load error.
extern const state::Cell<std::shared_ptr<const services::ApiService>> apiServiceProvider;
// The last health answer, or none when the request failed.
extern const state::Query<std::optional<services::HealthStatus>> healthProvider;

// The data queries and the two pieces of user state that select them.
extern const state::Settable<models::DashboardFilters> dashboardFiltersProvider;
extern const state::QueryFamily<models::DashboardFilters, models::AgenticDashboard>
    dashboardProvider;
extern const state::Settable<std::int64_t> tasksPageProvider; // counted from 0
extern const state::QueryFamily<models::DashboardFilters, models::TaskListResponse> tasksProvider;
extern const state::QueryFamily<QString, models::TaskDetail> taskDetailProvider;
extern const state::Query<std::vector<models::Agent>> agentsProvider;
extern const state::Query<models::CollectorStatus> collectorStatusProvider;
extern const state::Query<models::McpConfig> mcpConfigProvider;

} // namespace providers
