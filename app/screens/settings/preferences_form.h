#pragma once

#include "screens/settings/settings_rules.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace components {
class TextField;
class ToggleSwitch;
} // namespace components

namespace screens::settings {

class CollectorToolCard;

// The body of the "Preferences" panel: how to reach the manager (API), where
// it lives and whether the application starts it (Backend) with the
// manager's, collectors' and agents' state, each tool's collector (Collectors),
// and the Save and Restart buttons. It only holds what is typed: the page
// reads it with values() and decides what to do.
class PreferencesForm final : public QWidget {
  Q_OBJECT

public:
  explicit PreferencesForm(QWidget* parent = nullptr);

  // Everything as typed, per tool by key.
  [[nodiscard]] FormValues values() const;
  // Fills every field, switch, pattern and format.
  void fill(const FormValues& values);
  // Only the patterns and formats, from the manager's collector settings.
  void fillCollectors(const FormValues& values);
  void clearToken();

  // The state lines: the supervisor's state name always; the collectors and
  // agents lines only when known (none hides the line).
  void showStatus(const QString& backendState, const std::optional<QString>& collectors,
                  const std::optional<QString>& agents);

  [[nodiscard]] components::TextField* hostField() const { return host_; }
  [[nodiscard]] components::TextField* portField() const { return port_; }
  [[nodiscard]] components::TextField* tokenField() const { return token_; }
  [[nodiscard]] components::TextField* managerField() const { return manager_; }
  [[nodiscard]] components::TextField* dataDirField() const { return dataDir_; }
  [[nodiscard]] components::ToggleSwitch* tlsSwitch() const { return tls_; }
  [[nodiscard]] components::ToggleSwitch* autoStartSwitch() const { return autoStart_; }
  [[nodiscard]] QPushButton* revealTokenButton() const { return reveal_; }
  [[nodiscard]] QPushButton* clearTokenButton() const { return clearToken_; }
  [[nodiscard]] QPushButton* saveButton() const { return save_; }
  [[nodiscard]] QPushButton* restartButton() const { return restart_; }
  [[nodiscard]] const std::vector<CollectorToolCard*>& toolCards() const { return cards_; }
  [[nodiscard]] CollectorToolCard* toolCard(const QString& key) const;
  [[nodiscard]] QLabel* backendStateLine() const { return backendState_; }
  [[nodiscard]] QLabel* collectorsLine() const { return collectors_; }
  [[nodiscard]] QLabel* agentsLine() const { return agents_; }

signals:
  void clearTokenClicked();
  void saveClicked();
  void restartClicked();

private:
  void setTokenObscured(bool obscured);

  components::TextField* host_;
  components::TextField* port_;
  components::ToggleSwitch* tls_;
  components::TextField* token_;
  QPushButton* reveal_;
  QPushButton* clearToken_;
  components::TextField* manager_;
  components::TextField* dataDir_;
  components::ToggleSwitch* autoStart_;
  QLabel* backendState_;
  QLabel* collectors_;
  QLabel* agents_;
  std::vector<CollectorToolCard*> cards_;
  QPushButton* save_;
  QPushButton* restart_;
};

} // namespace screens::settings
