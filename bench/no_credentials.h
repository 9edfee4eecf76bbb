#pragma once

#include "services/credential_store.h"

#include <QString>

#include <optional>

// A credential store for benchmarks: no secrets, and nothing stored outside
// the benchmark's own folder (a token comes from the manager's data folder).
class NoCredentials final : public services::CredentialStore {
public:
  QCoro::Task<std::optional<QString>> read(QString /*key*/) override { co_return std::nullopt; }
  QCoro::Task<> write(QString /*key*/, QString /*secret*/) override { co_return; }
  QCoro::Task<> remove(QString /*key*/) override { co_return; }
};
