#include "services/keychain_credential_store.h"
#include "support/await.h"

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

} // namespace
