/*
 * Keeps the current configuration as an async value and republishes it after the load and after
 * each save, token clear or token sync. Each coroutine copies the shared service pointer and a
 * guarded pointer to the notifier before it suspends. The service therefore stays alive across the
 * await, and the notifier is touched only if it still exists when the await returns. A load
 * failure that is still held makes update(), clearAdminToken() and syncAdminTokenFromBackend()
 * rethrow it.
 */
#include "services/app_config_notifier.h"

#include "services/config_service.h"

#include <QPointer>

namespace services {

using models::AppConfig;
using Value = state::AsyncValue<AppConfig>;

AppConfigNotifier::AppConfigNotifier(std::shared_ptr<ConfigService> service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {
  // Runs on by itself; the notifier may be gone by the time it ends.
  (void)load();
}

QCoro::Task<> AppConfigNotifier::load() {
  const QPointer<AppConfigNotifier> self(this);
  const std::shared_ptr<ConfigService> service = service_;
  Value result;
  try {
    result = Value::data(co_await service->load());
  } catch (...) {
    result = Value::error(std::current_exception());
  }
  if (self) {
    publish(std::move(result));
  }
}

QCoro::Task<> AppConfigNotifier::update(AppConfig config) {
  if (value_.hasError()) {
    std::rethrow_exception(value_.error());
  }
  // If the update carries an empty token, the held token is kept instead of saving none. If
  // nothing is held yet, the empty token is saved as given.
  if (const AppConfig* held = value_.dataOrNull();
      held != nullptr && config.adminToken().isEmpty() && !held->adminToken().isEmpty()) {
    config = config.copyWith({.adminToken = held->adminToken()});
  }
  const QPointer<AppConfigNotifier> self(this);
  const std::shared_ptr<ConfigService> service = service_;
  co_await service->save(config);
  if (self) {
    publish(Value::data(config));
  }
}

QCoro::Task<> AppConfigNotifier::clearAdminToken() {
  const QPointer<AppConfigNotifier> self(this);
  const std::shared_ptr<ConfigService> service = service_;
  co_await service->clearAdminToken();
  if (!self) {
    co_return;
  }
  if (value_.hasError()) {
    std::rethrow_exception(value_.error());
  }
  const AppConfig* held = value_.dataOrNull();
  // If no record is held yet (still loading), a default record with an empty token is published.
  publish(Value::data((held != nullptr ? *held : AppConfig()).copyWith({.adminToken = QString()})));
}

QCoro::Task<> AppConfigNotifier::syncAdminTokenFromBackend() {
  if (value_.hasError()) {
    std::rethrow_exception(value_.error());
  }
  const AppConfig* held = value_.dataOrNull();
  if (held == nullptr) {
    co_return; // still loading
  }
  const AppConfig current = *held;
  const QPointer<AppConfigNotifier> self(this);
  const std::shared_ptr<ConfigService> service = service_;
  try {
    const AppConfig synced = co_await service->syncAdminTokenFromBackend(current);
    if (!self) {
      co_return;
    }
    const AppConfig* now = value_.dataOrNull();
    // Compares against the record held after the await. A token equal to that one announces
    // nothing.
    if (now != nullptr && synced.adminToken() != now->adminToken()) {
      publish(Value::data(synced));
    }
  } catch (const std::exception&) {
    // A token file that cannot be read now is tried again at the next check.
  }
}

void AppConfigNotifier::publish(Value value) {
  value_ = std::move(value);
  emit valueChanged();
}

} // namespace services
