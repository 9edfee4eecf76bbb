/*
 * Implements the preferences store over one QSettings object that the store owns. Reads sync
 * first, so values changed on disk by other processes are seen. Writes and removals change the
 * value, then commit syncs to disk and turns any status other than no error into a runtime_error
 * naming the action, key and file.
 */
#include "services/settings_preferences_store.h"

#include <QSettings>

#include <stdexcept>

namespace services {
namespace {

// Maps a QSettings status to the short reason added to error messages. A value outside the three
// listed cases gives "unknown error".
const char* statusText(QSettings::Status status) {
  switch (status) {
  case QSettings::NoError:
    return "no error";
  case QSettings::AccessError:
    return "access denied";
  case QSettings::FormatError:
    return "the file is malformed";
  }
  return "unknown error";
}

} // namespace

SettingsPreferencesStore::SettingsPreferencesStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QString::fromLatin1(kOrganization),
                                            QString::fromLatin1(kApplication))) {}

SettingsPreferencesStore::SettingsPreferencesStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

SettingsPreferencesStore::~SettingsPreferencesStore() = default;

std::optional<QString> SettingsPreferencesStore::readText(const QString& key) {
  settings_->sync();
  // Only a malformed file stops a read; an access error here still goes on to the lookup.
  if (settings_->status() == QSettings::FormatError) {
    throw std::runtime_error("Cannot read the preferences at " +
                             settings_->fileName().toStdString() + ": " +
                             statusText(settings_->status()));
  }
  const QVariant value = settings_->value(key);
  // An absent key gives an invalid variant, which is returned as no value. A stored value is
  // returned as its text.
  if (!value.isValid()) {
    return std::nullopt;
  }
  return value.toString();
}

void SettingsPreferencesStore::writeText(const QString& key, const QString& value) {
  settings_->setValue(key, value);
  commit("write", key);
}

void SettingsPreferencesStore::remove(const QString& key) {
  if (!settings_->contains(key)) {
    return; // nothing to remove: no need to create or touch the file
  }
  settings_->remove(key);
  commit("remove", key);
}

void SettingsPreferencesStore::commit(const char* action, const QString& key) {
  settings_->sync();
  if (settings_->status() != QSettings::NoError) {
    throw std::runtime_error(std::string("Cannot ") + action + " the preference " +
                             key.toStdString() + " in " + settings_->fileName().toStdString() +
                             ": " + statusText(settings_->status()));
  }
}

} // namespace services
