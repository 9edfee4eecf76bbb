#pragma once

#include "models/agent.h"
#include "models/app_config.h"
#include "models/collector_config.h"
#include "models/collector_status.h"
#include "models/dashboard.h"
#include "models/dashboard_filters.h"
#include "models/mcp_config.h"
#include "models/task_detail.h"
#include "models/task_list_response.h"
#include "services/health_status.h"
#include "services/tls_trust.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace services {

// The application's only client of the manager's HTTP API under /api/v1.
// An instance holds the configuration it was built from and nothing else that
// a failure could damage; a new configuration means a new instance.
//
// Every operation is a coroutine that reads the instance only before its first
// suspension, so it may outlive the instance: the network access manager is
// shared with each request in flight. Failures:
// - HTTP status 400 or more: ApiException (GETs answer 401 with a fixed text
//   that sends the user to the token field);
// - no answer within the time-out, or no connection: ApiTransportError;
// - a body that is not JSON or not of the required shape: models::DecodeError;
// - an admin token no HTTP header can carry (line break, NUL): models::ArgumentError.
// Nothing is retried here.
//
// The HTTP client is Qt's network access manager, one per instance (so its
// connections are reused by that instance only), with Qt's default proxy
// handling. Redirects are followed only within the same origin, so the
// bearer token never travels to another host. With TLS the manager's
// certificate is verified against TlsTrust (the system's authorities, and
// those QUILLMARK_HUB_CA names); a certificate error fails the request.
class ApiService {
public:
  static constexpr std::chrono::milliseconds kHealthTimeout{5'000};
  static constexpr std::chrono::milliseconds kRequestTimeout{10'000};
  static constexpr int kPageSize = 80;
  static const QString kUnauthorizedMessage;

  explicit ApiService(models::AppConfig config);

  [[nodiscard]] const models::AppConfig& config() const { return config_; }

  [[nodiscard]] QCoro::Task<HealthStatus> health() const;
  [[nodiscard]] QCoro::Task<models::AgenticDashboard>
  dashboard(models::DashboardFilters filters) const;
  // `page` counts from 0.
  [[nodiscard]] QCoro::Task<models::TaskListResponse> tasks(models::DashboardFilters filters,
                                                            std::int64_t page) const;
  [[nodiscard]] QCoro::Task<models::TaskDetail> task(QString id) const;
  [[nodiscard]] QCoro::Task<std::vector<models::Agent>> agents() const;
  [[nodiscard]] QCoro::Task<models::CollectorStatus> collectors() const;
  [[nodiscard]] QCoro::Task<models::McpConfig> mcpConfig() const;
  [[nodiscard]] QCoro::Task<models::CollectorConfigMap> collectorConfigs() const;
  [[nodiscard]] QCoro::Task<> saveCollectorConfigs(models::CollectorConfigMap configs) const;

  // The headers of every request, in order: "Authorization" (only with a
  // token, which is sent exactly as stored) and "Accept".
  using Headers = std::vector<std::pair<QByteArray, QByteArray>>;
  [[nodiscard]] Headers authHeaders() const;

  // The base address plus `path` (already encoded), with the query in the
  // given order, form-encoded ("+" for a space); no query when none is given
  // or the map is empty.
  [[nodiscard]] QUrl uri(const QString& path,
                         const std::optional<models::QueryParams>& query = std::nullopt) const;

  // UTF-8, every byte but letters, digits and - _ . ! ~ * ' ( ) percent-encoded.
  [[nodiscard]] static QByteArray encodeUriComponent(const QString& text);
  // UTF-8, every byte but letters, digits and - . _ ~ percent-encoded; space as "+".
  [[nodiscard]] static QByteArray encodeQueryComponent(const QString& text);

private:
  [[nodiscard]] QCoro::Task<models::json::Json>
  fetchJson(QString path, std::optional<models::QueryParams> query = std::nullopt) const;
  [[nodiscard]] QCoro::Task<models::json::Json> fetchJsonList(QString path) const;

  models::AppConfig config_;
  std::shared_ptr<QNetworkAccessManager> network_;
  TlsTrust tlsTrust_;
};

} // namespace services
