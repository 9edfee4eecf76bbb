#pragma once

#include <QDir>
#include <QString>

namespace services {

// Deletes the manager's database and its two companions from the data
// directory, one after the other: a file that is not there is skipped. The
// directory is checked by utils::resolveSafeDataDir (its argument errors pass
// through). Before each deletion the file's real location, with every
// symbolic link resolved, must lie inside that directory; otherwise a
// models::StateError ("File outside data directory: …") stops the deletions
// and the remaining files are left. A deletion the system refuses throws a
// std::runtime_error with the system's own reason.
//
// The directory itself is compared as it is written, without resolving links
// in it: a data directory reached through a link resolves elsewhere, and so
// nothing is deleted there.
void deleteSqliteDatabaseFiles(const QString& dataDir,
                               const QString& currentDir = QDir::currentPath());

} // namespace services
