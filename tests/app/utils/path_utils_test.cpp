// The checks that keep a database reset inside its data directory, and
// where a reset looks.

#include "models/app_config.h"
#include "models/errors.h"
#include "services/error_text.h"
#include "utils/path_utils.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using utils::resolveSafeDataDir;

// White space is trimmed, doubled slashes, . segments and a trailing slash are removed, and a
// relative path is resolved against the given base, so data becomes /home/me/work/data.
TEST(PathUtilsTest, ResolveSafeDataDirMakesTheTrimmedPathAbsoluteAndClean) {
  struct Case {
    QString path;
    QString expected;
  };
  const Case cases[] = {
      {"/var/lib/ql", "/var/lib/ql"},     {"  /var/lib/ql  ", "/var/lib/ql"},
      {"/var//lib/./ql/", "/var/lib/ql"}, {"data", "/home/me/work/data"},
      {"./data/", "/home/me/work/data"},  {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(resolveSafeDataDir(c.path, "/home/me/work"), c.expected);
  }
}

// Any .. text is refused, even inside a name such as my..data, and the message quotes the
// untrimmed input.
TEST(PathUtilsTest, ResolveSafeDataDirRefusesEmptyPathsAndAnyDoubleDot) {
  struct Case {
    QString path;
    QString text; // the failure's text form
  };
  const Case cases[] = {
      {"", "Invalid argument(s): Data directory path is empty"},
      {" \t\n ", "Invalid argument(s): Data directory path is empty"},
      {"/var/lib/../etc", "Invalid argument(s): Invalid data directory path: /var/lib/../etc"},
      {"..", "Invalid argument(s): Invalid data directory path: .."},
      // Inside a name too; the message keeps the path as given, spaces and all.
      {" /srv/my..data ", "Invalid argument(s): Invalid data directory path:  /srv/my..data "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // Only ArgumentError is caught, so another exception type escapes and fails the test;
    // errorText gives the message with its Invalid argument(s) prefix.
    try {
      (void)resolveSafeDataDir(c.path, "/home/me/work");
      ADD_FAILURE() << "accepted";
    } catch (const models::ArgumentError&) {
      EXPECT_EQ(services::errorText(std::current_exception()), c.text);
    }
  }
}

TEST(PathUtilsTest, AResetLooksInTheDataDirectoryElseBesideTheManager) {
  const models::AppConfig withDataDir =
      models::AppConfig().copyWith({.managerPath = "/opt/mgr", .dataDir = "/srv/ql"});
  // A reset uses dataDir when set, otherwise the data folder under managerPath; the database names
  // include the -shm and -wal files SQLite keeps beside a database in WAL mode.
  EXPECT_EQ(utils::resetDataDir(withDataDir), "/srv/ql");
  EXPECT_EQ(utils::resetDataDir(withDataDir.copyWith({.dataDir = ""})), "/opt/mgr/data");
  EXPECT_EQ(utils::databaseFileNames(),
            QStringList({"quillmark-lite.db", "quillmark-lite.db-shm", "quillmark-lite.db-wal"}));
}

} // namespace
