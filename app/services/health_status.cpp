/*
 * Parses the manager's health reply, requiring an object whose service and collectors fields have
 * the right kinds, keeping only the status.
 */
#include "services/health_status.h"

namespace services {

HealthStatus HealthStatus::fromJson(const models::json::Json& object) {
  namespace json = models::json;
  json::requireObject(object, "health");
  json::validate(object, "service", json::Kind::Text);
  json::validate(object, "collectors", json::Kind::Boolean);
  return {json::readText(object, "status", QStringLiteral("unknown"))};
}

} // namespace services
