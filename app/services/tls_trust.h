#pragma once

#include <QString>

#include <memory>

class QNetworkRequest;
class QSslConfiguration;

namespace services {

// Whom an HTTPS request to a manager trusts: the system's certificate
// authorities, and those in the PEM file that QUILLMARK_HUB_CA names (the
// variable the manager reads for its hub), so that a team's own CA works
// without touching the system's store. The peer is always verified: a
// certificate error fails the request.
class TlsTrust final {
public:
  static constexpr const char* kCaVariable = "QUILLMARK_HUB_CA";

  // The system's authorities only: Qt's default.
  TlsTrust() = default;
  // Reads the variable and its file now.
  [[nodiscard]] static TlsTrust fromEnvironment();

  // Gives the request this trust. Throws ApiTransportError when the file the
  // variable names cannot be read or holds no certificate: trusting less than
  // the user asked for would only end in a vaguer error.
  void apply(QNetworkRequest& request) const;

private:
  std::shared_ptr<const QSslConfiguration> configuration_;
  QString problem_;
};

} // namespace services
