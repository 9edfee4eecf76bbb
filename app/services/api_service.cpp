/*
 * Client for the manager's HTTP API. Each typed call builds a URL from the configured base
 * address, a path and percent-encoded query pairs, then adds the auth and Accept headers and the
 * TLS trust. Requests go through one shared QNetworkAccessManager. send runs the request under a
 * deadline and raises ApiTransportError when no HTTP answer comes. getJson and putJson turn a
 * status of 400 or more into ApiException, and getJson also re-encodes the body to UTF-8, parses
 * it and checks its shape before the typed methods decode it into models.
 */
#include "services/api_service.h"

#include "models/errors.h"
#include "services/api_exception.h"
#include "services/api_transport_error.h"
#include "services/tls_trust.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <string>

namespace services {

// Replaces the body text for a 401 on reads; putJson reports the server's own text instead.
const QString ApiService::kUnauthorizedMessage =
    QStringLiteral("Unauthorized — paste admin token in Settings (manager/data/admin-token)");

namespace {

namespace json = models::json;
using json::Json;

enum class Method { Get, Put };
enum class Shape { Object, Array };

// The raw answer before any status check; contentType is kept to choose the charset for body.
struct Response {
  int status = 0;
  QByteArray body;
  QByteArray contentType;
};

// Deletes the reply through the event loop. It is then not destroyed directly from code that its
// own finished signal is still running, such as the resumed coroutine.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

bool isUnreserved(char c, const char* extra) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    return true;
  }
  // Characters other than ASCII letters and digits are kept only when listed in extra. The UTF-8
  // bytes of non-ASCII text never match, so they are always escaped.
  for (const char* e = extra; *e != '\0'; ++e) {
    if (*e == c) {
      return true;
    }
  }
  return false;
}

QByteArray percentEncode(const QString& text, const char* unreserved, bool spaceAsPlus) {
  static const char* const hex = "0123456789ABCDEF";
  const QByteArray utf8 = text.toUtf8();
  QByteArray out;
  out.reserve(utf8.size() * 3);
  for (const char c : utf8) {
    if (isUnreserved(c, unreserved)) {
      out += c;
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      // Cast first so a high byte is not sign-extended: é (C3 A9 in UTF-8) becomes %C3%A9.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

QString describe(Method method, const QUrl& url) {
  // User info is removed, so a user name or password in the URL never appears in error messages.
  return (method == Method::Get ? QStringLiteral("GET ") : QStringLiteral("PUT ")) +
         url.toString(QUrl::RemoveUserInfo);
}

// The charset parameter of a Content-Type, lower-cased and unquoted; empty when none.
QByteArray charsetOf(const QByteArray& contentType) {
  for (const QByteArray& part : contentType.split(';')) {
    const QByteArray parameter = part.trimmed();
    // Matches the name case-insensitively, and mid(8) skips the 8 characters of "charset=". For
    // `application/json; Charset="UTF-8"` this returns utf-8. The first charset parameter wins.
    if (parameter.toLower().startsWith("charset=")) {
      QByteArray value = parameter.mid(8).trimmed();
      if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
      }
      return value.toLower();
    }
  }
  return {};
}

// The body as UTF-8 for the JSON parser. JSON is UTF-8 by definition, so a
// body without a charset (or with one this build cannot decode) is read as
// UTF-8, and the parser rejects malformed UTF-8; a named charset is honoured.
QByteArray jsonBytes(const Response& response) {
  const QByteArray charset = charsetOf(response.contentType);
  if (charset.isEmpty() || charset == "utf-8" || charset == "utf8") {
    return response.body;
  }
  // Reaching here means a charset other than the two UTF-8 spellings was named. A charset that Qt
  // does not know, or that is UTF-8 under another name, leaves the body unchanged.
  const std::optional<QStringConverter::Encoding> encoding =
      QStringConverter::encodingForName(charset.constData());
  if (!encoding || *encoding == QStringConverter::Utf8) {
    return response.body;
  }
  QStringDecoder decoder(*encoding);
  const QString text = decoder.decode(response.body);
  if (decoder.hasError()) {
    throw models::DecodeError("Malformed body: not valid " + charset.toStdString());
  }
  return text.toUtf8();
}

// The body of an error answer as text for the message; never fails.
QString errorBodyText(const Response& response) {
  const QByteArray charset = charsetOf(response.contentType);
  const std::optional<QStringConverter::Encoding> encoding =
      charset.isEmpty() ? std::nullopt : QStringConverter::encodingForName(charset.constData());
  // A missing or unknown charset decodes as UTF-8, and hasError is not checked, so malformed bytes
  // still yield text.
  QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
  return decoder.decode(response.body);
}

QNetworkRequest makeRequest(const QUrl& url, const ApiService::Headers& headers,
                            const TlsTrust& trust) {
  QNetworkRequest request(url);
  trust.apply(request);
  // Names and values go in as raw bytes. authHeaders has already rejected a token holding a line
  // break or NUL.
  for (const auto& [name, value] : headers) {
    request.setRawHeader(name, value);
  }
  // The bearer token must never follow a redirect to another origin.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  return request;
}

// One request and its whole answer, or a transport error. A request without
// an answer within `timeout` is aborted, so a late answer is never read.
QCoro::Task<Response> send(std::shared_ptr<QNetworkAccessManager> network, QNetworkRequest request,
                           Method method, QByteArray body, std::chrono::milliseconds timeout) {
  const QString what = describe(method, request.url());
  std::unique_ptr<QNetworkReply, DeleteLater> reply(
      method == Method::Get ? network->get(request) : network->put(request, body));
  bool timedOut = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  // Queued to the reply, so the abort (and the resumption it causes) never runs
  // inside the timer's own signal. The reply outlives any such queued call;
  // `timedOut` is touched only while the reply is unfinished, so while this
  // frame still waits for it.
  QObject::connect(
      &deadline, &QTimer::timeout, reply.get(),
      [raw = reply.get(), &timedOut] {
        if (!raw->isFinished()) {
          timedOut = true;
          raw->abort();
        }
      },
      Qt::QueuedConnection);
  deadline.start(timeout);

  co_await reply.get();
  // Stops a deadline that has not fired yet, so no abort is queued after the answer has arrived.
  deadline.stop();

  // Checked before the status, because an aborted reply has no HTTP status and would otherwise be
  // reported as a network error.
  if (timedOut) {
    throw ApiTransportError(ApiTransportError::Kind::Timeout,
                            QStringLiteral("Request timed out after %1 s: %2")
                                .arg(static_cast<double>(timeout.count()) / 1000.0)
                                .arg(what));
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means no HTTP answer arrived, for example on a refused connection. Any status, 500
  // included, is returned for the caller to judge.
  if (!status.isValid()) {
    throw ApiTransportError(ApiTransportError::Kind::Network, reply->errorString() +
                                                                  QStringLiteral(" (") + what +
                                                                  QStringLiteral(")"));
  }
  co_return Response{status.toInt(), reply->readAll(), reply->rawHeader("Content-Type")};
}

QCoro::Task<Json> getJson(std::shared_ptr<QNetworkAccessManager> network, QNetworkRequest request,
                          std::chrono::milliseconds timeout, Shape shape) {
  const Response response =
      co_await send(std::move(network), std::move(request), Method::Get, {}, timeout);
  if (response.status >= 400) {
    throw ApiException(response.status, response.status == 401 ? ApiService::kUnauthorizedMessage
                                                               : errorBodyText(response));
  }
  const QByteArray text = jsonBytes(response);
  Json value =
      json::parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  // The shape check rejects, for example, an array where an object is expected, before the
  // caller's fromJson reads it.
  if (shape == Shape::Object) {
    json::requireObject(value, "response body");
  } else if (!value.is_array()) {
    json::failType("response body", "an array", value);
  }
  co_return value;
}

QCoro::Task<> putJson(std::shared_ptr<QNetworkAccessManager> network, QNetworkRequest request,
                      QByteArray body, std::chrono::milliseconds timeout) {
  const Response response =
      co_await send(std::move(network), std::move(request), Method::Put, std::move(body), timeout);
  // On success the answer body is neither read nor parsed; only a failed status looks at it.
  if (response.status >= 400) {
    // No fixed text here: the manager's own words about the refused save.
    throw ApiException(response.status, errorBodyText(response));
  }
}

} // namespace

ApiService::ApiService(models::AppConfig config)
    : config_(std::move(config)), network_(std::make_shared<QNetworkAccessManager>()),
      tlsTrust_(config_.useTls() ? TlsTrust::fromEnvironment() : TlsTrust()) {}

ApiService::Headers ApiService::authHeaders() const {
  Headers headers;
  const QString& token = config_.adminToken();
  // An empty token sends no Authorization header at all, leaving only Accept.
  if (!token.isEmpty()) {
    // Sent as stored, spaces included; but a line break or NUL would end the
    // header early and let the rest be read as further headers.
    if (token.contains(QLatin1Char('\r')) || token.contains(QLatin1Char('\n')) ||
        token.contains(QChar(0))) {
      // Thrown before any request is made. Inside the async methods it surfaces when the caller
      // awaits them.
      throw models::ArgumentError(
          "the admin token contains a line break or NUL, which an HTTP header cannot carry");
    }
    headers.emplace_back("Authorization", "Bearer " + token.toUtf8());
  }
  headers.emplace_back("Accept", "application/json");
  return headers;
}

QByteArray ApiService::encodeUriComponent(const QString& text) {
  // Used for a single path segment, so '/' is escaped too: id "a/b" becomes "a%2Fb" and stays one
  // segment. A space becomes %20.
  return percentEncode(text, "-_.!~*'()", false);
}

QByteArray ApiService::encodeQueryComponent(const QString& text) {
  // A space becomes '+', while '&', '=' and '+' become %26, %3D and %2B, so a key or value can
  // never split a pair or add a new one.
  return percentEncode(text, "-._~", true);
}

QUrl ApiService::uri(const QString& path, const std::optional<models::QueryParams>& query) const {
  QByteArray text = (config_.baseUrl() + path).toUtf8();
  if (query && !query->empty()) {
    text += '?';
    bool first = true;
    for (const auto& [key, value] : *query) {
      if (!first) {
        text += '&';
      }
      first = false;
      // Pairs keep their given order: path "/x" with (q, "a b") then (n, "1") gives base +
      // "/x?q=a+b&n=1". An empty or absent query adds no '?'.
      text += encodeQueryComponent(key) + '=' + encodeQueryComponent(value);
    }
  }
  // StrictMode rejects a base address or path that is not valid URL text, and the error quotes the
  // whole text.
  const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
  if (!url.isValid()) {
    throw models::ArgumentError("not a valid URL: " + text.toStdString());
  }
  return url;
}

QCoro::Task<Json> ApiService::fetchJson(QString path,
                                        std::optional<models::QueryParams> query) const {
  // Accepts only objects; fetchJsonList is the array-shaped counterpart used for agents.
  co_return co_await getJson(network_, makeRequest(uri(path, query), authHeaders(), tlsTrust_),
                             kRequestTimeout, Shape::Object);
}

QCoro::Task<Json> ApiService::fetchJsonList(QString path) const {
  co_return co_await getJson(network_, makeRequest(uri(path), authHeaders(), tlsTrust_),
                             kRequestTimeout, Shape::Array);
}

QCoro::Task<HealthStatus> ApiService::health() const {
  // Uses the health time-out rather than the request one, and still sends the auth headers.
  const Json body = co_await getJson(
      network_, makeRequest(uri(QStringLiteral("/api/v1/health")), authHeaders(), tlsTrust_),
      kHealthTimeout, Shape::Object);
  co_return HealthStatus::fromJson(body);
}

QCoro::Task<models::AgenticDashboard>
ApiService::dashboard(models::DashboardFilters filters) const {
  const Json body =
      co_await fetchJson(QStringLiteral("/api/v1/dashboard"), filters.toQueryParams());
  co_return models::AgenticDashboard::fromJson(body);
}

QCoro::Task<models::TaskListResponse> ApiService::tasks(models::DashboardFilters filters,
                                                        std::int64_t page) const {
  models::QueryParams query = filters.toQueryParams();
  // Paging parameters go after the filter parameters: page is the requested index and size is
  // always kPageSize.
  query.emplace_back(QStringLiteral("page"), QString::number(page));
  query.emplace_back(QStringLiteral("size"), QString::number(kPageSize));
  const Json body = co_await fetchJson(QStringLiteral("/api/v1/tasks"), std::move(query));
  co_return models::TaskListResponse::fromJson(body);
}

QCoro::Task<models::TaskDetail> ApiService::task(QString id) const {
  const Json body = co_await fetchJson(QStringLiteral("/api/v1/tasks/") +
                                       QString::fromLatin1(encodeUriComponent(id)));
  co_return models::TaskDetail::fromJson(body);
}

QCoro::Task<std::vector<models::Agent>> ApiService::agents() const {
  const Json body = co_await fetchJsonList(QStringLiteral("/api/v1/agents"));
  co_return json::decodeRecords(body, "agents", models::Agent::fromJson);
}

QCoro::Task<models::CollectorStatus> ApiService::collectors() const {
  const Json body = co_await fetchJson(QStringLiteral("/api/v1/collectors"));
  co_return models::CollectorStatus::fromJson(body);
}

QCoro::Task<models::McpConfig> ApiService::mcpConfig() const {
  const Json body = co_await fetchJson(QStringLiteral("/api/v1/mcp/config"));
  co_return models::McpConfig::fromJson(body);
}

QCoro::Task<models::CollectorConfigMap> ApiService::collectorConfigs() const {
  const Json body = co_await fetchJson(QStringLiteral("/api/v1/collectors/config"));
  co_return models::decodeCollectorConfigs(body);
}

QCoro::Task<> ApiService::saveCollectorConfigs(models::CollectorConfigMap configs) const {
  Headers headers = authHeaders();
  // Content-Type is added only here, because only this call sends a body.
  headers.emplace_back("Content-Type", "application/json");
  QNetworkRequest request =
      makeRequest(uri(QStringLiteral("/api/v1/collectors/config")), headers, tlsTrust_);
  const std::string body = models::encodeCollectorConfigs(configs).dump();
  // Completes with no value. A refused save throws ApiException carrying the manager's own text.
  co_await putJson(network_, std::move(request), QByteArray::fromStdString(body), kRequestTimeout);
}

} // namespace services
