#include "services/keychain_credential_store.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Talks to the machine's real credential store. scripts/test runs the suite
// in a private D-Bus session with its own unlocked keyring and sets
// QUILLMARK_REQUIRE_KEYRING, so there a missing Secret Service is a failure.
TEST(KeychainCredentialStoreTest, WritesReadsAndDeletesARealItem) {
  services::KeychainCredentialStore store(QStringLiteral("QuillmarkLiteTests"));
  const QString key =
      QStringLiteral("test-item-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

  const std::optional<QString> before = test_support::await(store.read(key));
  if (store.usesMemory()) {
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("QUILLMARK_REQUIRE_KEYRING"))
        << "no Secret Service in the test session";
    GTEST_SKIP() << "no credential service on this machine";
  }
  EXPECT_FALSE(before.has_value());

  test_support::await(store.write(key, QStringLiteral("s3cret ünïcode")));
  EXPECT_EQ(test_support::await(store.read(key)), QStringLiteral("s3cret ünïcode"));
  test_support::await(store.write(key, QStringLiteral("second")));
  EXPECT_EQ(test_support::await(store.read(key)), QStringLiteral("second"));

  test_support::await(store.remove(key));
  EXPECT_FALSE(test_support::await(store.read(key)).has_value());
  test_support::await(store.remove(key)); // deleting what is gone succeeds
  EXPECT_FALSE(store.usesMemory());
}

// Run by the next test in a process of its own with no session bus at all, as
// on a machine without a desktop session: the token is kept for the run.
TEST(KeychainCredentialStoreTest, ChildWithoutASessionBus) {
  if (qEnvironmentVariableIsEmpty("QUILLMARK_TEST_NO_BUS_CHILD")) {
    GTEST_SKIP() << "run by WithoutASessionBusTheTokenIsKeptInMemory";
  }
  services::KeychainCredentialStore store(QStringLiteral("QuillmarkLiteTests"));
  EXPECT_NO_THROW(test_support::await(store.write(QStringLiteral("k"), QStringLiteral("v"))));
  EXPECT_TRUE(store.usesMemory());
  EXPECT_EQ(test_support::await(store.read(QStringLiteral("k"))), QStringLiteral("v"));
  EXPECT_NO_THROW(test_support::await(store.remove(QStringLiteral("k"))));
  EXPECT_FALSE(test_support::await(store.read(QStringLiteral("k"))).has_value());
}

TEST(KeychainCredentialStoreTest, WithoutASessionBusTheTokenIsKeptInMemory) {
  QTemporaryDir emptyPath; // no dbus-launch to start a bus with
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DBUS_SESSION_BUS_ADDRESS");
  // A display (as under a virtual X server) makes D-Bus try to launch a bus.
  environment.insert("DISPLAY", ":4242");
  environment.insert("PATH", emptyPath.path());
  environment.insert("QUILLMARK_TEST_NO_BUS_CHILD", "1");
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=KeychainCredentialStoreTest.ChildWithoutASessionBus"});
  ASSERT_TRUE(child.waitForFinished(60'000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
