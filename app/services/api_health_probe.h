#pragma once

#include "models/app_config.h"

#include <qcoro/qcorotask.h>

namespace services {

// One health check of the manager at the configuration's address, with a
// fresh API client: true only when it answers with status "ok". Every failure
// (no connection, time-out, HTTP error, malformed body, another status)
// is simply "not healthy" and is not reported.
[[nodiscard]] QCoro::Task<bool> apiHealthProbe(models::AppConfig config);

} // namespace services
