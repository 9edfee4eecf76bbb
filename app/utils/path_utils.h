#pragma once

#include <QString>
#include <QStringList>

namespace models {
class AppConfig;
}

namespace utils {

// The manager's database file in its data directory.
inline constexpr const char* kDatabaseFile = "quillmark-lite.db";

// The database and its two write-ahead-log companions, in the order a reset
// deletes them: the database, the shared-memory index, the log.
[[nodiscard]] QStringList databaseFileNames();

// The directory a database reset works in: the configuration's data
// directory, or, when that is empty, its manager path joined with "data".
[[nodiscard]] QString resetDataDir(const models::AppConfig& config);

// `path` trimmed, made absolute against `currentDir` and normalised
// (repeated separators, "." segments and a trailing separator removed).
// Refuses, with a models::ArgumentError, an empty path and any path with
// ".." anywhere in it (also inside a name), so that nothing it leads to can
// climb out of the directory it names.
[[nodiscard]] QString resolveSafeDataDir(const QString& path, const QString& currentDir);

} // namespace utils
