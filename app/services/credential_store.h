#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace services {

// A secure per-user store of secrets by key. Failures throw a
// std::runtime_error with a readable text (never the secret itself).
class CredentialStore {
public:
  virtual ~CredentialStore() = default;

  // No item under the key gives nothing.
  [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  [[nodiscard]] virtual QCoro::Task<> write(QString key, QString secret) = 0;
  // Deleting an item that does not exist succeeds.
  [[nodiscard]] virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace services
