/*
 * Runs the settings page's maintenance actions as coroutines that read their services from the
 * container when they run. The page is passed as a QPointer and checked after each await, because
 * it may be destroyed while an action waits. tell() drops the toast when the page is gone.
 */
#include "screens/settings/maintenance_actions.h"

#include "components/toast.h"
#include "providers/app_providers.h"
#include "screens/settings_screen.h"
#include "services/api_health_probe.h"
#include "services/app_config_notifier.h"
#include "services/backend_service.h"
#include "services/error_text.h"
#include "services/platform_file_ops.h"
#include "state/container.h"
#include "utils/path_utils.h"

#include <stdexcept>

namespace screens::settings {
namespace {

void tell(const QPointer<SettingsScreen>& page, const QString& text,
          components::Toast::Kind kind = components::Toast::Kind::notice) {
  if (page) {
    components::Toast::show(page->window(), text, kind);
  }
}

} // namespace

models::AppConfig heldConfig(state::Container& scope) {
  const providers::AppConfigValue value = scope.read(providers::appConfigProvider);
  const models::AppConfig* held = value.hasData() ? value.dataOrNull() : nullptr;
  // Returned by value, so the caller's copy stays fixed however the held value changes across
  // later awaits.
  return held != nullptr ? *held : models::AppConfig();
}

QCoro::Task<> clearToken(state::Container& scope, QPointer<SettingsScreen> page) {
  const QPointer<services::AppConfigNotifier> holder(scope.object(providers::appConfigProvider));
  // There is nothing to clear when the container yields no notifier object.
  if (!holder) {
    co_return;
  }
  try {
    co_await holder->clearAdminToken();
  } catch (...) {
    co_return; // the field keeps its text
  }
  if (page) {
    page->tokenCleared();
  }
  tell(page, QStringLiteral("Admin token cleared"));
}

QCoro::Task<> restartBackend(state::Container& scope, QPointer<SettingsScreen> page) {
  const std::shared_ptr<services::BackendService> backend =
      scope.read(providers::backendServiceProvider);
  try {
    co_await backend->stop();
    scope.invalidate(providers::backendReadyProvider);
    // Joins the launch the readiness check may have begun, if any.
    (void)co_await backend->ensureRunning();
  } catch (...) {
    // A failed stop or start ends the action without a toast.
    co_return;
  }
  tell(page, QStringLiteral("Backend restarted"));
}

QCoro::Task<> resetDatabase(state::Container& scope, QPointer<SettingsScreen> page) {
  if (page) {
    // Set before the first await, so the button takes no second click while this reset runs.
    page->setResetting(true);
  }
  try {
    const std::shared_ptr<services::BackendService> backend =
        scope.read(providers::backendServiceProvider);
    const models::AppConfig config = heldConfig(scope);
    co_await backend->stop();
    const QString dataDir = utils::resetDataDir(config);
    // A true answer throws before the deletion below, so the catch reports it and no file is
    // touched.
    if (co_await services::apiHealthProbe(config)) {
      throw std::runtime_error("A manager this application did not start is still running at " +
                               config.baseUrl().toStdString() +
                               "; stop that manager first, then reset again.");
    }
    services::deleteSqliteDatabaseFiles(dataDir);
    // Readiness is rechecked only after the files are gone, so a manager it starts opens no old
    // data.
    scope.invalidate(providers::backendReadyProvider);
    tell(page, QStringLiteral("Database reset successfully"));
  } catch (...) {
    tell(page,
         QStringLiteral("Failed to reset database: ") +
             services::errorText(std::current_exception()),
         components::Toast::Kind::failure);
  }
  // Reached after success and failure alike, because the catch swallows every exception.
  if (page) {
    page->setResetting(false);
  }
}

} // namespace screens::settings
