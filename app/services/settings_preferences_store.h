#pragma once

#include "services/preferences_store.h"

#include <memory>

class QSettings;

namespace services {

// Preferences in QSettings: by default the platform's native per-user store
// for "QuillmarkLite" (on Linux ~/.config/QuillmarkLite/QuillmarkLite.conf),
// each value a plain string under its key, so other tools can read them.
class SettingsPreferencesStore final : public PreferencesStore {
public:
  static constexpr const char* kOrganization = "QuillmarkLite";
  static constexpr const char* kApplication = "QuillmarkLite";

  // The native per-user store.
  SettingsPreferencesStore();
  // An INI file at the path (tests, portable set-ups).
  explicit SettingsPreferencesStore(const QString& iniFile);
  ~SettingsPreferencesStore() override;

  [[nodiscard]] std::optional<QString> readText(const QString& key) override;
  void writeText(const QString& key, const QString& value) override;
  void remove(const QString& key) override;

private:
  void commit(const char* action, const QString& key);

  std::unique_ptr<QSettings> settings_;
};

} // namespace services
