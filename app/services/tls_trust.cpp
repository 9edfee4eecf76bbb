#include "services/tls_trust.h"

#include "services/api_transport_error.h"

#include <QFile>
#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

namespace services {

namespace {

// Loaded once: the store is large and does not change while we run. Adding
// authorities to a configuration turns off Qt's loading of the system's on
// demand, so they are listed explicitly beside the extra ones.
const QList<QSslCertificate>& systemAuthorities() {
  static const QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
  return authorities;
}

} // namespace

TlsTrust TlsTrust::fromEnvironment() {
  TlsTrust trust;
  const QString path = qEnvironmentVariable(kCaVariable);
  if (path.isEmpty()) {
    return trust;
  }
  const QString named =
      path + QStringLiteral(" (") + QLatin1String(kCaVariable) + QStringLiteral(")");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    trust.problem_ =
        QStringLiteral("Cannot read ") + named + QStringLiteral(": ") + file.errorString();
    return trust;
  }
  const QList<QSslCertificate> extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (extra.isEmpty()) {
    trust.problem_ = named + QStringLiteral(" holds no PEM certificate");
    return trust;
  }
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setCaCertificates(systemAuthorities() + extra);
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  trust.configuration_ = std::make_shared<const QSslConfiguration>(std::move(configuration));
  return trust;
}

void TlsTrust::apply(QNetworkRequest& request) const {
  if (!problem_.isEmpty()) {
    throw ApiTransportError(ApiTransportError::Kind::Network, problem_);
  }
  if (configuration_) {
    request.setSslConfiguration(*configuration_);
  }
}

} // namespace services
