#include "screens/settings_screen.h"

#include "components/centred_page.h"
#include "components/confirm_dialog.h"
#include "components/cursor_panel.h"
#include "components/progress_spinner.h"
#include "components/scroll_area.h"
#include "components/toast.h"
#include "providers/app_providers.h"
#include "screens/settings/danger_zone.h"
#include "screens/settings/maintenance_actions.h"
#include "screens/settings/preferences_form.h"
#include "screens/settings/settings_rules.h"
#include "services/api_service.h"
#include "services/app_config_notifier.h"
#include "services/backend_service.h"
#include "services/error_text.h"
#include "state/container.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <optional>

namespace screens {

using models::AppConfig;
using providers::AppConfigValue;

namespace {

constexpr int kPagePadding = 20;
constexpr int kPanelGap = 16;
constexpr int kErrorMaxWidth = 480;
constexpr qreal kErrorTextSize = 13;

template <typename T> const T* shownData(const state::AsyncValue<T>& value) {
  // The last data stays shown while the query runs again; nothing on error.
  return value.hasError() ? nullptr : value.dataOrNull();
}

} // namespace

SettingsScreen::SettingsScreen(state::Container& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), views_(new QStackedLayout(this)),
      loading_(components::centredPage(new components::ProgressSpinner)), errorText_(new QLabel) {
  setObjectName(QStringLiteral("SettingsScreen"));
  errorText_->setTextFormat(Qt::PlainText);
  errorText_->setWordWrap(true);
  errorText_->setAlignment(Qt::AlignCenter);
  errorText_->setMaximumWidth(kErrorMaxWidth);
  theme::AppTheme::setTextLook(errorText_, theme::AppFonts::sans(kErrorTextSize),
                               theme::color(theme::fixed::kMuted));
  error_ = components::centredPage(errorText_);
  views_->addWidget(loading_);
  views_->addWidget(error_);

  const auto rebuild = [this] { render(); };
  config_ = scope_.listen(providers::appConfigProvider, rebuild);
  backend_ = scope_.listen(providers::backendServiceProvider, rebuild);
  collectors_ = scope_.listen(providers::collectorStatusProvider, rebuild);
  agents_ = scope_.listen(providers::agentsProvider, rebuild);
  render();
}

QWidget* SettingsScreen::currentView() const {
  return views_->currentWidget();
}

void SettingsScreen::render() {
  const AppConfigValue config = scope_.read(providers::appConfigProvider);
  if (config.hasError()) {
    errorText_->setText(services::errorText(config.error()));
    views_->setCurrentWidget(error_);
    return;
  }
  const AppConfig* held = config.dataOrNull();
  if (held == nullptr) {
    views_->setCurrentWidget(loading_);
    return;
  }
  if (!loaded_) {
    buildForm();
    loadFromConfig(*held);
  }

  // The supervisor's state as it is now; it does not itself ask for a rebuild.
  const QString backendState =
      services::backendStateName(scope_.read(providers::backendServiceProvider)->state());
  std::optional<QString> collectorsLine;
  const auto status = scope_.read(providers::collectorStatusProvider);
  if (const auto* shown = shownData(status)) {
    collectorsLine = settings::collectorsLine(*shown);
  }
  std::optional<QString> agentsLine;
  const auto agents = scope_.read(providers::agentsProvider);
  if (const auto* shown = shownData(agents)) {
    agentsLine = settings::agentsLine(shown->size());
  }
  form_->showStatus(backendState, collectorsLine, agentsLine);
  danger_->setResetting(resetting_);
  views_->setCurrentWidget(formView_);
}

void SettingsScreen::buildForm() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
  column->setSpacing(kPanelGap);
  form_ = new settings::PreferencesForm;
  column->addWidget(new components::CursorPanel(QStringLiteral("Preferences"), form_));
  danger_ = new settings::DangerZone;
  column->addWidget(new components::CursorPanel(QStringLiteral("Danger Zone"), danger_));
  column->addStretch(1);
  scroll_ = components::transparentScrollArea(content, Qt::Vertical);
  scroll_->setMaximumWidth(kMaxWidth);

  // The page is at most 520 wide, centred; the wheel scrolls it from beside it too.
  formView_ = new QWidget;
  auto* row = new QHBoxLayout(formView_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(scroll_, 1000);
  row->addStretch(1);
  formView_->installEventFilter(this);
  views_->addWidget(formView_);

  connect(form_, &settings::PreferencesForm::saveClicked, this, [this] { startSave(); });
  connect(form_, &settings::PreferencesForm::clearTokenClicked, this,
          [this] { (void)settings::clearToken(scope_, QPointer<SettingsScreen>(this)); });
  connect(form_, &settings::PreferencesForm::restartClicked, this,
          [this] { (void)settings::restartBackend(scope_, QPointer<SettingsScreen>(this)); });
  connect(danger_, &settings::DangerZone::resetClicked, this, [this] { confirmReset(); });
}

bool SettingsScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == formView_ && event->type() == QEvent::Wheel && scroll_ != nullptr) {
    QCoreApplication::sendEvent(scroll_->verticalScrollBar(), event);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void SettingsScreen::loadFromConfig(const AppConfig& config) {
  form_->fill(settings::formFromConfig(config));
  loaded_ = true;
  fetchCollectorConfigs();
}

void SettingsScreen::fetchCollectorConfigs() {
  if (collectorConfigsLoaded_ || loadingCollectorConfigs_) {
    return;
  }
  loadingCollectorConfigs_ = true;
  // A manager that is still being started would refuse the one fetch this
  // form makes, and a later save would then send empty patterns over the
  // manager's own: ask once readiness has settled.
  if (scope_.read(providers::backendReadyProvider).isLoading()) {
    readiness_ = scope_.listen(providers::backendReadyProvider, [this] {
      if (!collectorConfigsLoaded_ && !scope_.read(providers::backendReadyProvider).isLoading()) {
        askForCollectorConfigs();
      }
    });
    return;
  }
  askForCollectorConfigs();
}

void SettingsScreen::askForCollectorConfigs() {
  if (askedForCollectorConfigs_) {
    return;
  }
  askedForCollectorConfigs_ = true;
  std::shared_ptr<const services::ApiService> api;
  try {
    api = scope_.read(providers::apiServiceProvider);
  } catch (...) {
    collectorConfigsLoaded_ = true;
    loadingCollectorConfigs_ = false;
    return;
  }
  (void)fetchInto(QPointer<SettingsScreen>(this), std::move(api));
}

QCoro::Task<> SettingsScreen::fetchInto(QPointer<SettingsScreen> self,
                                        std::shared_ptr<const services::ApiService> api) {
  std::optional<models::CollectorConfigMap> configs;
  try {
    configs = co_await api->collectorConfigs();
  } catch (...) {
    // Silent: the patterns stay empty and the formats "jsonl".
  }
  if (!self) {
    co_return;
  }
  if (configs) {
    settings::FormValues fields = settings::collectorFields(*configs);
    self->form_->fillCollectors(fields);
    self->loadedCollectors_ = std::move(fields);
  }
  self->collectorConfigsLoaded_ = true;
  self->loadingCollectorConfigs_ = false;
  self->render();
}

void SettingsScreen::startSave() {
  // One save at a time: a second click while one runs would store and send
  // the same again and restart the manager twice.
  if (saving_) {
    return;
  }
  saving_ = true;
  (void)save(scope_, QPointer<SettingsScreen>(this));
}

namespace {

const QString kSaved = QStringLiteral("Settings saved");
const QString kSavedWithoutCollectors =
    QStringLiteral("Settings saved; collector settings not sent: the manager's were not loaded");

} // namespace

QCoro::Task<> SettingsScreen::save(state::Container& scope, QPointer<SettingsScreen> self) {
  // What is typed is taken now: the save runs to its end even if the page goes.
  const settings::FormValues form = self->form_->values();
  const AppConfig current = settings::heldConfig(scope);
  const AppConfig next = settings::savedConfig(current, form);
  // Only collector settings that came from the manager and were changed are
  // sent; without them, edits to the cards cannot be told from the blanks
  // the form started with and are not sent (the message says so).
  const bool collectorsLoaded = self->loadedCollectors_.has_value();
  const models::CollectorConfigMap collectors = settings::collectorConfigsToSave(
      form, collectorsLoaded ? *self->loadedCollectors_ : settings::formFromConfig(current));
  const auto finish = [&self](const std::optional<QString>& message) {
    if (!self) {
      return;
    }
    self->saving_ = false;
    if (message) {
      components::Toast::show(self->window(), *message);
    }
  };

  const QPointer<services::AppConfigNotifier> holder(scope.object(providers::appConfigProvider));
  try {
    if (!holder) {
      finish(std::nullopt);
      co_return;
    }
    // Publishing replaces the supervisor: the old one stops what it launched.
    co_await holder->update(next);
  } catch (...) {
    finish(std::nullopt); // nothing stored: no message, and the collectors are not sent
    co_return;
  }
  scope.invalidate(providers::backendReadyProvider);

  if (collectorsLoaded && !collectors.empty()) {
    try {
      // The new supervisor is bringing a manager up (the one it replaced was
      // stopped): the collector settings go to that one once it answers, or
      // they would reach a manager on its way out. This shares the readiness
      // check's launch rather than making a second.
      const std::shared_ptr<services::BackendService> backend =
          scope.read(providers::backendServiceProvider);
      (void)co_await backend->ensureRunning();
      const std::shared_ptr<const services::ApiService> api =
          scope.read(providers::apiServiceProvider);
      co_await api->saveCollectorConfigs(collectors);
      if (self && self->loadedCollectors_) {
        self->loadedCollectors_ =
            settings::withSentCollectors(*self->loadedCollectors_, collectors);
      }
    } catch (...) {
      // Silent, as the fetch is.
    }
  }
  finish(!collectorsLoaded && !collectors.empty() ? kSavedWithoutCollectors : kSaved);
}

void SettingsScreen::confirmReset() {
  auto* dialog = components::ConfirmDialog::open(
      window(),
      components::ConfirmDialogText{
          .title = QStringLiteral("Reset Database"),
          .content = QStringLiteral("This will delete all data and restart the backend. Continue?"),
          .cancelLabel = QStringLiteral("Cancel"),
          .confirmLabel = QStringLiteral("Reset"),
          .confirmColor = theme::fixed::kError,
      });
  connect(dialog, &components::ConfirmDialog::answered, this, [this](bool yes) {
    if (yes) {
      (void)settings::resetDatabase(scope_, QPointer<SettingsScreen>(this));
    }
  });
}

void SettingsScreen::tokenCleared() {
  if (form_ != nullptr) {
    form_->clearToken();
  }
}

void SettingsScreen::setResetting(bool resetting) {
  resetting_ = resetting;
  render();
}

} // namespace screens
