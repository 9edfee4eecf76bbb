#pragma once

#include "models/app_config.h"
#include "state/async_value.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>

namespace services {

class ConfigService;

// Holds the configuration for the rest of the application: loading at first,
// then the loaded record or the load's failure, then each record that a save,
// a cleared token or a token taken over from the manager makes current. Every
// replacement is announced, even when the record is equal to the last.
class AppConfigNotifier final : public QObject {
  Q_OBJECT

public:
  // Starts loading at once.
  explicit AppConfigNotifier(std::shared_ptr<ConfigService> service, QObject* parent = nullptr);

  [[nodiscard]] const state::AsyncValue<models::AppConfig>& value() const { return value_; }

  // Saves and publishes the record; an empty token keeps the held one.
  [[nodiscard]] QCoro::Task<> update(models::AppConfig config);
  // Forgets the token in storage and in the held record.
  [[nodiscard]] QCoro::Task<> clearAdminToken();
  // Takes over a changed token file; publishes only when the token changed.
  // Its own failures are ignored.
  [[nodiscard]] QCoro::Task<> syncAdminTokenFromBackend();

signals:
  void valueChanged();

private:
  QCoro::Task<> load();
  void publish(state::AsyncValue<models::AppConfig> value);

  std::shared_ptr<ConfigService> service_;
  state::AsyncValue<models::AppConfig> value_;
};

} // namespace services
