#pragma once

#include "screens/settings/settings_rules.h"
#include "state/subscription.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;

namespace models {
class AppConfig;
}

namespace services {
class ApiService;
}

namespace state {
class Container;
}

namespace screens {

namespace settings {
class DangerZone;
class PreferencesForm;
} // namespace settings

// The settings page: the configuration as a form ("Preferences") that is
// written only by "Save", the manager's per-tool collector settings, the
// manager's, collectors' and agents' state, and the maintenance actions
// (clear the token, restart the manager, reset its database).
//
// The form is filled once, from the first configuration the page sees;
// later configurations (a token taken over from the manager, say) leave what
// is typed alone. Leaving the page drops the form; coming back fills a new
// one from the stored configuration.
class SettingsScreen final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kMaxWidth = 520;

  // `scope` is the root scope, which outlives the screen.
  explicit SettingsScreen(state::Container& scope, QWidget* parent = nullptr);

  // What fills the page: the spinner, the error text or the form.
  [[nodiscard]] QWidget* currentView() const;
  [[nodiscard]] QWidget* loadingView() const { return loading_; }
  [[nodiscard]] QLabel* errorText() const { return errorText_; }
  [[nodiscard]] QWidget* formView() const { return formView_; }
  [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
  [[nodiscard]] settings::PreferencesForm* form() const { return form_; }
  [[nodiscard]] settings::DangerZone* dangerZone() const { return danger_; }

  [[nodiscard]] bool isLoaded() const { return loaded_; }
  // The collector settings' fetch has ended, with or without them.
  [[nodiscard]] bool collectorConfigsLoaded() const { return collectorConfigsLoaded_; }
  // The manager's collector settings reached the form (the fetch succeeded).
  [[nodiscard]] bool hasManagersCollectorConfigs() const { return loadedCollectors_.has_value(); }
  // A save runs; further clicks on "Save" are ignored until it ends.
  [[nodiscard]] bool isSaving() const { return saving_; }
  [[nodiscard]] bool isResetting() const { return resetting_; }

  // Told by the maintenance actions.
  void tokenCleared();
  void setResetting(bool resetting);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void render();
  void buildForm();
  void loadFromConfig(const models::AppConfig& config);
  void fetchCollectorConfigs();
  void askForCollectorConfigs();
  static QCoro::Task<> fetchInto(QPointer<SettingsScreen> self,
                                 std::shared_ptr<const services::ApiService> api);
  void startSave();
  static QCoro::Task<> save(state::Container& scope, QPointer<SettingsScreen> self);
  void confirmReset();

  state::Container& scope_;
  state::Subscription config_;
  state::Subscription backend_;
  state::Subscription collectors_;
  state::Subscription agents_;
  state::Subscription readiness_; // only while the fetch waits for it

  QStackedLayout* views_;
  QWidget* loading_;
  QWidget* error_;
  QLabel* errorText_;
  QWidget* formView_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  settings::PreferencesForm* form_ = nullptr;
  settings::DangerZone* danger_ = nullptr;

  bool loaded_ = false;
  bool resetting_ = false;
  bool collectorConfigsLoaded_ = false;
  bool loadingCollectorConfigs_ = false;
  bool askedForCollectorConfigs_ = false;
  bool saving_ = false;
  // The patterns and formats as the manager gave them, by tool key; none
  // until (or unless) the fetch brings them. Only tools found here whose
  // fields differ are sent by a save.
  std::optional<settings::FormValues> loadedCollectors_;
};

} // namespace screens
