/*
 * Tests ConfigService's load and save against a preference file in a temporary folder and an
 * in-memory credential store, then AppConfigNotifier built on the same service. The platform
 * context comes from a lambda, so tests move the executable path or environment variables between
 * loads. Load picks the manager and data folder (bundled executable, then variables, then a folder
 * search, then the work folder's default), moves legacy keys and plain-text tokens into their
 * current places, and lets a non-blank admin-token file override the stored token. Preferences are
 * written only by migration or save, and the token never goes into them.
 */
#include "models/errors.h"
#include "services/app_config_notifier.h"
#include "services/config_service.h"
#include "services/credential_store.h"
#include "services/error_text.h"
#include "services/settings_preferences_store.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using models::AppConfig;
using services::ConfigService;
using services::SettingsPreferencesStore;

// The credential store as the service sees it; it can be told to fail.
class MemoryCredentialStore final : public services::CredentialStore {
public:
  // The throw happens inside the coroutine, so the failure surfaces when the service awaits the
  // read.
  QCoro::Task<std::optional<QString>> read(QString key) override {
    if (failReads) {
      throw std::runtime_error("keychain locked");
    }
    co_return items.contains(key) ? std::optional<QString>(items.value(key)) : std::nullopt;
  }
  // writes counts only successful writes, letting tests tell whether an unchanged token was
  // written again.
  QCoro::Task<> write(QString key, QString secret) override {
    if (failWrites) {
      throw std::runtime_error("keychain refused");
    }
    ++writes;
    items.insert(key, secret);
    co_return;
  }
  // Removal never fails, even for a missing key.
  QCoro::Task<> remove(QString key) override {
    items.remove(key);
    co_return;
  }

  QHash<QString, QString> items;
  bool failReads = false;
  bool failWrites = false;
  int writes = 0;
};

// The credential-store key the service uses for the admin token.
const QString kSecure = QString::fromLatin1(ConfigService::kSecureTokenKey);

// Creates parent folders first. A failed open ends only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
}

class ConfigServiceTest : public ::testing::Test {
protected:
  // Platform Linux with HOME under root makes the installed data folder
  // HOME/.local/share/QuillmarkLite/data (installedData). The work folder root/work decides the
  // fallback manager path root/manager.
  ConfigServiceTest() {
    root = dir.path();
    home = root + "/home";
    QDir().mkpath(home);
    QDir().mkpath(root + "/work");
    context.environment.insert("HOME", home);
    context.executablePath = root + "/app/bin/quillmark-lite-desktop";
    context.currentDir = root + "/work";
    context.platform = utils::Platform::Linux;
    prefsFile = root + "/prefs/QuillmarkLite.conf";
    prefs = std::make_shared<SettingsPreferencesStore>(prefsFile);
    service = std::make_shared<ConfigService>(prefs, creds, [this] { return context; });
  }

  [[nodiscard]] AppConfig load() { return test_support::await(service->load()); }
  // Both use a separate store on the same file, so they see what reached the file, independent of
  // the service's own store object.
  [[nodiscard]] std::optional<QString> pref(const char* key) {
    return SettingsPreferencesStore(prefsFile).readText(QString::fromLatin1(key));
  }
  void setPref(const char* key, const QString& value) {
    SettingsPreferencesStore(prefsFile).writeText(QString::fromLatin1(key), value);
  }
  // A file at app/libexec/quillmark-lite beside app/bin counts as a bundled manager, which empties
  // managerPath and moves the data folder to installedData.
  void bundleManager() { writeFile(root + "/app/libexec/quillmark-lite", "#!/bin/sh\n"); }
  [[nodiscard]] QString installedData() const { return home + "/.local/share/QuillmarkLite/data"; }

  QTemporaryDir dir;
  QString root;
  QString home;
  QString prefsFile;
  utils::PlatformContext context;
  std::shared_ptr<SettingsPreferencesStore> prefs;
  std::shared_ptr<MemoryCredentialStore> creds = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<ConfigService> service;
};

// "  4f9c0e\n" is trimmed to "4f9c0e", which is copied into the credential store while no
// preference file is created.
TEST_F(ConfigServiceTest, FirstStartFillsThePathsAndTakesTheTokenFileWithoutSavingAnything) {
  bundleManager();
  writeFile(installedData() + "/admin-token", "  4f9c0e\n");

  const AppConfig config = load();
  EXPECT_EQ(config.managerPath(), "") << "a manager executable was found";
  EXPECT_EQ(config.dataDir(), installedData());
  EXPECT_EQ(config.adminToken(), "4f9c0e");
  EXPECT_EQ(config.host(), "127.0.0.1");
  EXPECT_EQ(creds->items.value(kSecure), "4f9c0e");
  EXPECT_FALSE(QFile::exists(prefsFile)) << "no preferences until the user saves";
}

// No executable and no checkout: the work folder's parent plus "/manager", with data beneath it.
TEST_F(ConfigServiceTest, WithoutAnExecutableTheCheckoutBesideTheWorkFolderIsUsed) {
  const AppConfig config = load();
  EXPECT_EQ(config.managerPath(), root + "/manager") << "returned even though it does not exist";
  EXPECT_EQ(config.dataDir(), root + "/manager/data");
  EXPECT_EQ(config.adminToken(), "");
}

// The first variable names a folder without dist/index.js and is skipped. The second is
// normalised, so root/other/./manager/../manager matches root/other/manager.
TEST_F(ConfigServiceTest, ManagerSearchHonoursVariablesThenLooksUpTwelveFolders) {
  const QString checkout = root + "/src/manager";
  writeFile(checkout + "/dist/index.js", "");
  const QString notAManager = root + "/elsewhere";
  QDir().mkpath(notAManager);
  const QString other = root + "/other/manager";
  writeFile(other + "/dist/index.js", "");

  // A variable naming a folder without dist/index.js is passed over.
  context.environment.insert("QUILLMARK_MANAGER", notAManager);
  context.environment.insert("WRENFIELDLITE_MANAGER", root + "/other/./manager/../manager");
  EXPECT_EQ(load().managerPath(), other);
  context.environment.remove("QUILLMARK_MANAGER");
  context.environment.remove("WRENFIELDLITE_MANAGER");

  // below(n) puts the executable n folders under root/src/app. At depth 11 the upward search still
  // reaches root/src/manager; at depth 12 it does not.
  const auto below = [&](int depth) {
    QString folder = root + "/src/app";
    for (int i = 1; i <= depth; ++i) {
      folder += QStringLiteral("/%1").arg(i);
    }
    return folder + "/quillmark-lite-desktop";
  };
  context.executablePath = below(3);
  EXPECT_EQ(load().managerPath(), checkout);
  context.executablePath = below(11);
  EXPECT_EQ(load().managerPath(), checkout);
  context.executablePath = below(12);
  EXPECT_EQ(load().managerPath(), root + "/manager") << "too far up: the work folder's default";
}

// The legacy text is moved unchanged to the current key and the legacy key is removed.
TEST_F(ConfigServiceTest, LegacyConfigurationMovesToTheCurrentKey) {
  const QString legacy = R"({"host":"box.lan","port":9000,"dataDir":"/q/data"})";
  setPref(ConfigService::kLegacyConfigKey, legacy);

  const AppConfig config = load();
  EXPECT_EQ(config.host(), "box.lan");
  EXPECT_EQ(config.port(), 9000);
  EXPECT_EQ(config.dataDir(), "/q/data");
  EXPECT_EQ(pref(ConfigService::kConfigKey), legacy);
  EXPECT_FALSE(pref(ConfigService::kLegacyConfigKey).has_value());
}

// Both the current and the legacy plain-text key are moved. The store is cleared per pass so each
// pass proves its own migration.
TEST_F(ConfigServiceTest, LegacyPlainTextTokenMovesIntoTheCredentialStore) {
  for (const char* key : {ConfigService::kTokenKey, ConfigService::kLegacyTokenKey}) {
    creds->items.clear();
    setPref(key, "old-token");
    const AppConfig config = load();
    EXPECT_EQ(config.adminToken(), "old-token") << key;
    EXPECT_EQ(creds->items.value(kSecure), "old-token") << key;
    EXPECT_FALSE(pref(ConfigService::kTokenKey).has_value()) << key;
    EXPECT_FALSE(pref(ConfigService::kLegacyTokenKey).has_value()) << key;
  }
}

// The preference is removed only after the credential write succeeds; here it fails, yet load
// still returns the token.
TEST_F(ConfigServiceTest, LegacyTokenStaysInPlaceWhenTheCredentialStoreRefuses) {
  setPref(ConfigService::kTokenKey, "old-token");
  creds->failWrites = true;
  EXPECT_EQ(load().adminToken(), "old-token");
  EXPECT_EQ(pref(ConfigService::kTokenKey), "old-token") << "not removed before it is safe";
}

TEST_F(ConfigServiceTest, TokenFileWinsOverTheStoredTokenUnlessItIsBlank) {
  bundleManager();
  creds->items.insert(kSecure, "stored");
  writeFile(installedData() + "/admin-token", "from-file");
  EXPECT_EQ(load().adminToken(), "from-file");
  EXPECT_EQ(creds->items.value(kSecure), "from-file");

  creds->items.insert(kSecure, "stored");
  // A whitespace-only file counts as blank, so the stored token stands and no write happens.
  writeFile(installedData() + "/admin-token", " \n\t ");
  const int writes = creds->writes;
  EXPECT_EQ(load().adminToken(), "stored");
  EXPECT_EQ(creds->writes, writes) << "an unchanged token is not written again";

  // A failing read gives an empty token rather than an exception.
  creds->failReads = true; // an unreadable store means no stored token
  EXPECT_EQ(load().adminToken(), "");
}

TEST_F(ConfigServiceTest, LoadFailsOnBadStoredTextOrTokenFile) {
  // Broken JSON, a non-object, and values of the wrong type all fail decoding.
  for (const char* text : {"{", "[1,2]", R"({"useTls":"yes"})", R"({"host":5})"}) {
    setPref(ConfigService::kConfigKey, QString::fromLatin1(text));
    EXPECT_THROW((void)load(), models::DecodeError) << text;
  }
  setPref(ConfigService::kConfigKey, "{}");
  bundleManager();
  // Bytes that are not valid UTF-8 fail decoding.
  writeFile(installedData() + "/admin-token", QByteArray("tok\xff\xfe", 5));
  EXPECT_THROW((void)load(), models::DecodeError);

  // Root ignores file permissions, so the unreadable-file case runs only for other users. It fails
  // with a plain runtime_error, not DecodeError.
  if (geteuid() != 0) { // permissions do not stop root
    writeFile(installedData() + "/admin-token", "tok");
    QFile::setPermissions(installedData() + "/admin-token", QFileDevice::Permissions());
    EXPECT_THROW((void)load(), std::runtime_error);
  }
}

// Saving puts the token in the credential store, removes the legacy plain-text key, and writes
// config JSON that carries the port. A raw scan of the file shows the token appears nowhere in it.
TEST_F(ConfigServiceTest, SaveWritesTheTokenApartAndNeverIntoThePreferences) {
  setPref(ConfigService::kTokenKey, "old");
  const AppConfig config =
      AppConfig().copyWith({.port = 9001, .adminToken = QStringLiteral("s3cr3t")});
  test_support::await(service->save(config));
  EXPECT_EQ(creds->items.value(kSecure), "s3cr3t");
  EXPECT_FALSE(pref(ConfigService::kTokenKey).has_value());
  const QString stored = pref(ConfigService::kConfigKey).value_or(QString());
  EXPECT_TRUE(stored.contains("\"port\":9001")) << stored.toStdString();
  QFile file(prefsFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("s3cr3t"));

  // A saved configuration loads back as it was.
  EXPECT_EQ(load().port(), 9001);

  // An empty token leaves the stored item alone; a refused write reaches the caller.
  test_support::await(service->save(AppConfig()));
  EXPECT_EQ(creds->items.value(kSecure), "s3cr3t");
  creds->failWrites = true;
  EXPECT_THROW(test_support::await(service->save(config)), std::runtime_error);
}

class NotifierTest : public ConfigServiceTest {
protected:
  // The notifier loads when constructed; waiting until isLoading ends makes value() final before a
  // test inspects it.
  std::unique_ptr<services::AppConfigNotifier> makeNotifier() {
    auto notifier = std::make_unique<services::AppConfigNotifier>(service);
    EXPECT_TRUE(test_support::waitUntil([&] { return !notifier->value().isLoading(); }));
    return notifier;
  }
};

// A load error is held as the value. update, sync and clear all rethrow it without saving or
// publishing.
TEST_F(NotifierTest, HoldsTheLoadErrorAndRefusesToWorkOnIt) {
  setPref(ConfigService::kConfigKey, "not json");
  auto notifier = makeNotifier();
  ASSERT_TRUE(notifier->value().hasError());
  EXPECT_TRUE(services::errorText(notifier->value().error()).contains("JSON"));

  QSignalSpy published(notifier.get(), &services::AppConfigNotifier::valueChanged);
  EXPECT_THROW(test_support::await(notifier->update(AppConfig())), models::DecodeError);
  EXPECT_EQ(pref(ConfigService::kConfigKey), "not json") << "nothing saved";
  EXPECT_THROW(test_support::await(notifier->syncAdminTokenFromBackend()), models::DecodeError);
  EXPECT_THROW(test_support::await(notifier->clearAdminToken()), models::DecodeError);
  EXPECT_EQ(published.count(), 0);
}

// An empty token in the update is replaced by the held one and stored again, adding one write. A
// refused save throws and leaves the published count at 1.
TEST_F(NotifierTest, UpdateKeepsTheHeldTokenWhenTheNewOneIsEmpty) {
  creds->items.insert(kSecure, "held");
  auto notifier = makeNotifier();
  ASSERT_EQ(notifier->value().value().adminToken(), "held");
  QSignalSpy published(notifier.get(), &services::AppConfigNotifier::valueChanged);

  const int writes = creds->writes;
  test_support::await(notifier->update(
      notifier->value().value().copyWith({.adminToken = QString(), .autoStartBackend = false})));
  EXPECT_EQ(published.count(), 1);
  EXPECT_EQ(notifier->value().value().adminToken(), "held");
  EXPECT_FALSE(notifier->value().value().autoStartBackend());
  EXPECT_EQ(creds->writes, writes + 1) << "the same item is written again";

  // A refused save publishes nothing.
  creds->failWrites = true;
  EXPECT_THROW(test_support::await(notifier->update(AppConfig())), std::runtime_error);
  EXPECT_EQ(published.count(), 1);
}

// Published count: clear 1, first sync 2, unchanged file still 2, rotated 3, invalid UTF-8 ignored
// so still 3.
TEST_F(NotifierTest, ClearedTokenComesBackFromTheTokenFileAtTheNextSync) {
  bundleManager();
  writeFile(installedData() + "/admin-token", "file-token");
  auto notifier = makeNotifier();
  ASSERT_EQ(notifier->value().value().adminToken(), "file-token");
  QSignalSpy published(notifier.get(), &services::AppConfigNotifier::valueChanged);

  test_support::await(notifier->clearAdminToken());
  EXPECT_EQ(notifier->value().value().adminToken(), "");
  EXPECT_FALSE(creds->items.contains(kSecure));
  EXPECT_EQ(published.count(), 1);

  test_support::await(notifier->syncAdminTokenFromBackend());
  EXPECT_EQ(notifier->value().value().adminToken(), "file-token");
  EXPECT_EQ(creds->items.value(kSecure), "file-token");
  EXPECT_EQ(published.count(), 2);

  // Nothing new in the file: nothing published.
  test_support::await(notifier->syncAdminTokenFromBackend());
  EXPECT_EQ(published.count(), 2);

  // A changed file is taken over; an unreadable one is ignored.
  writeFile(installedData() + "/admin-token", "rotated");
  test_support::await(notifier->syncAdminTokenFromBackend());
  EXPECT_EQ(notifier->value().value().adminToken(), "rotated");
  writeFile(installedData() + "/admin-token", QByteArray("\xff", 1));
  test_support::await(notifier->syncAdminTokenFromBackend());
  EXPECT_EQ(notifier->value().value().adminToken(), "rotated");
  EXPECT_EQ(published.count(), 3);
}

} // namespace
