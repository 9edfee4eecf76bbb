#pragma once

#include "models/json_read.h"

#include <QString>

namespace services {

// The manager's health answer.
struct HealthStatus {
  QString status = QStringLiteral("unknown");

  // Exactly "ok", case-sensitive.
  [[nodiscard]] bool isOk() const { return status == QLatin1String("ok"); }

  // Also checks "service" (text) and "collectors" (boolean), which are not kept.
  static HealthStatus fromJson(const models::json::Json& object);
};

} // namespace services
