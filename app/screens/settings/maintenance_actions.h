#pragma once

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace state {
class Container;
}

namespace screens {
class SettingsScreen;
}

namespace models {
class AppConfig;
}

namespace screens::settings {

// The configuration the actions work with: the held record, or the default
// record while none is held (still loading, or failed to load).
[[nodiscard]] models::AppConfig heldConfig(state::Container& scope);

// The settings page's three actions on the stored token and on the manager
// itself. Each runs to its end even when the page is left meanwhile; the
// page (null once gone) is only told what to show.

// Forgets the admin token in storage and in the configuration, then empties
// the form's token field: "Admin token cleared". A failure to forget it ends
// the action without a message.
QCoro::Task<> clearToken(state::Container& scope, QPointer<SettingsScreen> page);

// Stops the manager this application launched (a manager started otherwise
// is left alone), has readiness checked again, and makes sure a manager runs
// (launching one when auto-start is on): "Backend restarted". The readiness
// check and this action share one launch.
QCoro::Task<> restartBackend(state::Container& scope, QPointer<SettingsScreen> page);

// After the user confirmed: stops the manager this application launched,
// deletes the database files from the data directory and has readiness
// checked again (which starts a fresh manager when auto-start is on):
// "Database reset successfully". A manager that still answers after the stop
// (one this application did not launch) would keep serving and writing the
// old data through its open files, so then nothing is deleted and the reset
// fails, naming the address. Every failure is told on red as "Failed to
// reset database: " and its text; readiness is then left alone.
QCoro::Task<> resetDatabase(state::Container& scope, QPointer<SettingsScreen> page);

} // namespace screens::settings
