/*
 * Creates a throwaway ApiService, awaits one health request, and turns any thrown exception into
 * false instead of passing it on.
 */
#include "services/api_health_probe.h"

#include "services/api_service.h"

namespace services {

QCoro::Task<bool> apiHealthProbe(models::AppConfig config) {
  try {
    const ApiService api(std::move(config));
    const HealthStatus health = co_await api.health();
    co_return health.isOk();
  } catch (...) {
    co_return false;
  }
}

} // namespace services
