#pragma once

#include "services/credential_store.h"

#include <QHash>

namespace services {

// Secrets in the platform's credential store through QtKeychain: the
// Keychain on macOS, the Secret Service on Linux, the Credential Manager on
// Windows, all under the service name "QuillmarkLite".
//
// A machine with no credential service at all (a Linux desktop without a
// Secret Service) keeps the secrets in memory for this run instead, so that
// saving the settings still works; the manager's token file supplies the
// token again at the next start. They are never written anywhere in clear.
class KeychainCredentialStore final : public CredentialStore {
public:
  static constexpr const char* kService = "QuillmarkLite";

  explicit KeychainCredentialStore(QString service = QString::fromLatin1(kService));

  [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
  [[nodiscard]] QCoro::Task<> write(QString key, QString secret) override;
  [[nodiscard]] QCoro::Task<> remove(QString key) override;

  // Whether the store fell back to memory because no service exists.
  [[nodiscard]] bool usesMemory() const { return usesMemory_; }

private:
  QString service_;
  bool usesMemory_ = false;
  QHash<QString, QString> memory_;
};

} // namespace services
