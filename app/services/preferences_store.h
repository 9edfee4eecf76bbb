#pragma once

#include <QString>

#include <optional>

namespace services {

// A per-user key-value store of texts. A failure to read or write throws a
// std::runtime_error with a readable text.
class PreferencesStore {
public:
  virtual ~PreferencesStore() = default;

  [[nodiscard]] virtual std::optional<QString> readText(const QString& key) = 0;
  virtual void writeText(const QString& key, const QString& value) = 0;
  virtual void remove(const QString& key) = 0;
};

} // namespace services
