/*
 * Checks utils::AppPaths against a fake PlatformContext rather than the real machine. The fixture
 * points HOME, the executable path and the current directory into a temporary folder, and tests
 * then change the platform or environment entries and compare the paths returned. The context is
 * passed into the calls, so one fixture can be re-pointed within a test. The tests cover the
 * installed folders per platform, fallbacks for an empty or missing HOME, which backend binary is
 * picked, the ordered admin-token candidates, the backend working directory and environment, and
 * the path-text helpers.
 */
#include "models/app_config.h"
#include "utils/app_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using utils::AppPaths;
using utils::Platform;
using utils::PlatformContext;

// Creates an empty file at path, making missing parent folders first; the ASSERT_TRUE only returns
// from this helper, so a failed open is reported but the calling test keeps running.
void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

class AppPathsTest : public ::testing::Test {
protected:
  // Members are built before this body runs, so dir already exists; HOME points into it so no
  // installed path touches the real home folder. The expected bundled paths below sit beside the
  // executable's bin folder: app/libexec on Linux, app/Resources on macOS, app/bin itself on
  // Windows.
  AppPathsTest() {
    root = dir.path();
    home = root + "/home";
    QDir().mkpath(home);
    context.environment.insert("HOME", home);
    context.executablePath = root + "/app/bin/quillmark-lite-desktop";
    context.currentDir = root + "/work";
    // Set explicitly so the expectations don't depend on the host the tests run on.
    context.platform = Platform::Linux;
  }

  QTemporaryDir dir;
  QString root;
  QString home;
  PlatformContext context;
};

TEST_F(AppPathsTest, InstalledLayoutFollowsThePlatform) {
  EXPECT_EQ(AppPaths::installedDataDir(context), home + "/.local/share/QuillmarkLite/data");
  EXPECT_EQ(AppPaths::installedPrefixDir(context), home + "/.local/share/QuillmarkLite");
  EXPECT_EQ(AppPaths::installedBinDir(context), home + "/.local/share/QuillmarkLite/bin");

  // An absolute XDG_DATA_HOME replaces HOME/.local/share as the base; the relative value two lines
  // down is skipped and the HOME-based default comes back.
  context.environment.insert("XDG_DATA_HOME", root + "/xdg");
  EXPECT_EQ(AppPaths::installedDataDir(context), root + "/xdg/QuillmarkLite/data");
  context.environment.insert("XDG_DATA_HOME", "relative/xdg"); // not absolute: ignored
  EXPECT_EQ(AppPaths::installedDataDir(context), home + "/.local/share/QuillmarkLite/data");

  context.platform = Platform::MacOS;
  EXPECT_EQ(AppPaths::installedDataDir(context),
            home + "/Library/Application Support/QuillmarkLite/data");
  EXPECT_EQ(AppPaths::bundledBackendBinaryCandidates(context),
            QStringList{root + "/app/Resources/quillmark-lite"});

  context.platform = Platform::Windows;
  context.environment.insert("APPDATA", root + "/roaming");
  EXPECT_EQ(AppPaths::installedDataDir(context), root + "/roaming/QuillmarkLite/data");
  EXPECT_EQ(AppPaths::bundledBackendBinaryCandidates(context),
            QStringList{root + "/app/bin/quillmark-lite.exe"});
}

// An empty HOME counts as set, so USERPROFILE is not consulted: the data dir comes back as an
// empty string and the prefix and bin dirs as no value, while the bundled candidate, taken from
// the executable path, remains.
TEST_F(AppPathsTest, EmptyHomeMeansNoHomeEvenWithUserProfile) {
  context.environment.insert("HOME", "");
  context.environment.insert("USERPROFILE", root + "/profile");
  for (const Platform platform : {Platform::Linux, Platform::MacOS}) {
    context.platform = platform;
    EXPECT_EQ(AppPaths::installedDataDir(context), "");
    EXPECT_FALSE(AppPaths::installedPrefixDir(context).has_value());
    EXPECT_FALSE(AppPaths::installedBinDir(context).has_value());
    EXPECT_TRUE(AppPaths::installedBackendBinaryCandidates(context).isEmpty());
    EXPECT_EQ(AppPaths::bundledBackendBinaryCandidates(context).size(), 1);
  }

  // HOME not set at all: USERPROFILE is used.
  context.environment.remove("HOME");
  context.platform = Platform::MacOS;
  EXPECT_EQ(AppPaths::installedDataDir(context),
            root + "/profile/Library/Application Support/QuillmarkLite/data");
}

TEST_F(AppPathsTest, BundledManagerWinsOverTheInstalledOne) {
  const QString bundled = root + "/app/libexec/quillmark-lite";
  const QString installed = home + "/.local/share/QuillmarkLite/bin/quillmark-lite";
  // With neither file on disk there is no binary; once both exist the bundled one is chosen over
  // the installed one.
  EXPECT_FALSE(AppPaths::resolveBackendBinary(context).has_value());
  touch(installed);
  EXPECT_EQ(AppPaths::resolveBackendBinary(context), installed);
  touch(bundled);
  EXPECT_EQ(AppPaths::resolveBackendBinary(context), bundled);
}

TEST_F(AppPathsTest, TokenFileCandidatesInOrderWithoutRepeats) {
  const QString installedToken = home + "/.local/share/QuillmarkLite/data/admin-token";
  // Order: the given data dir, the data folder under the manager path, the installed data dir,
  // then the extra dirs, with the repeated /d/data dropped.
  EXPECT_EQ(AppPaths::adminTokenFileCandidates("/d/data", {"/x/data", "/d/data"}, "/m", context),
            (QStringList{"/d/data/admin-token", "/m/data/admin-token", installedToken,
                         "/x/data/admin-token"}));
  // The data folder inside the manager checkout is one candidate, not two.
  EXPECT_EQ(AppPaths::adminTokenFileCandidates("/m/data", {}, "/m", context),
            (QStringList{"/m/data/admin-token", installedToken}));
  // No home: the installed candidate is the bare file name.
  context.environment.insert("HOME", "");
  // Every directory is empty here and join skips the separator for an empty base, so one bare name
  // remains.
  EXPECT_EQ(AppPaths::adminTokenFileCandidates("", {}, "", context), QStringList{"admin-token"});
}

TEST_F(AppPathsTest, WorkingDirectory) {
  // The working dir is the parent of the data dir, trailing slash ignored; without a data dir it
  // falls back to the installed prefix, then the manager path, then currentDir.
  EXPECT_EQ(AppPaths::backendWorkingDir("/srv/q/data", "/m", context), "/srv/q");
  EXPECT_EQ(AppPaths::backendWorkingDir("/srv/q/data/", "/m", context), "/srv/q");
  EXPECT_EQ(AppPaths::backendWorkingDir("", "/m", context), home + "/.local/share/QuillmarkLite");
  context.environment.insert("HOME", "");
  EXPECT_EQ(AppPaths::backendWorkingDir("", "/m", context), "/m");
  EXPECT_EQ(AppPaths::backendWorkingDir("", "", context), root + "/work");
}

TEST_F(AppPathsTest, ManagerEnvironment) {
  context.environment.insert("QUILLMARK_DATA_DIR", "/inherited");
  context.environment.insert("QUILLMARK_PORT", "1");
  context.environment.insert("PATH", "/usr/bin");

  const models::AppConfig plain;
  QProcessEnvironment environment = AppPaths::backendEnvironment(plain, context);
  EXPECT_EQ(environment.value("NODE_OPTIONS"), "--experimental-sqlite");
  EXPECT_EQ(environment.value("QUILLMARK_HEADLESS"), "1");
  EXPECT_EQ(environment.value("QUILLMARK_HOST"), "127.0.0.1");
  EXPECT_EQ(environment.value("QUILLMARK_PORT"), "18081") << "replaces the inherited value";
  EXPECT_EQ(environment.value("QUILLMARK_DATA_DIR"), "/inherited") << "empty dataDir leaves it";
  EXPECT_FALSE(environment.contains("QUILLMARK_DB_PATH"));
  EXPECT_FALSE(environment.contains("QUILLMARK_CLAUDE_PATHS"));
  EXPECT_EQ(environment.value("PATH"), "/usr/bin");
  EXPECT_FALSE(environment.contains("QUILLMARK_ADMIN_TOKEN"));

  const models::AppConfig configured = plain.copyWith({.host = QStringLiteral("0.0.0.0"),
                                                       .port = 9000,
                                                       .adminToken = QStringLiteral("secret"),
                                                       .dataDir = QStringLiteral("/q/data"),
                                                       .claudeWatchPaths = QStringLiteral("/a;/b"),
                                                       .copilotWatchPaths = QStringLiteral("/c")});
  environment = AppPaths::backendEnvironment(configured, context);
  EXPECT_EQ(environment.value("QUILLMARK_HOST"), "0.0.0.0");
  EXPECT_EQ(environment.value("QUILLMARK_PORT"), "9000");
  EXPECT_EQ(environment.value("QUILLMARK_DATA_DIR"), "/q/data");
  // The database path is the data dir joined with the database file name; a watch-path field left
  // empty sets no variable.
  EXPECT_EQ(environment.value("QUILLMARK_DB_PATH"), "/q/data/quillmark-lite.db");
  EXPECT_EQ(environment.value("QUILLMARK_CLAUDE_PATHS"), "/a;/b");
  EXPECT_EQ(environment.value("QUILLMARK_COPILOT_PATHS"), "/c");
  EXPECT_FALSE(environment.contains("QUILLMARK_CURSOR_PATHS"));
  // Scans each NAME=value entry, so the configured admin token may not appear under any variable.
  for (const QString& entry : environment.toStringList()) {
    EXPECT_FALSE(entry.contains("secret")) << "the token is never handed over";
  }
}

TEST(PathText, JoinNormalizeParent) {
  // join avoids a doubled slash, normalize folds . and .. segments as text, and the parent of the
  // root is the root.
  EXPECT_EQ(AppPaths::join("", "admin-token"), "admin-token");
  EXPECT_EQ(AppPaths::join("/a/", "b"), "/a/b");
  EXPECT_EQ(AppPaths::normalize("/a/./b/../c"), "/a/c");
  EXPECT_EQ(AppPaths::normalize("/a/bin/../libexec/x"), "/a/libexec/x");
  EXPECT_EQ(AppPaths::parentDir("/a/b"), "/a");
  EXPECT_EQ(AppPaths::parentDir("/"), "/");
}

} // namespace
