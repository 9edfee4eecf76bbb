// The application's client against the real manager serving HTTPS with a
// throw-away CA: trusted through QUILLMARK_HUB_CA it gets answers; without
// that CA, or with another one, every request fails with an error, never
// with an answer from an unverified server.

#include "models/app_config.h"
#include "services/api_health_probe.h"
#include "services/api_service.h"
#include "services/api_transport_error.h"
#include "services/tls_trust.h"
#include "support/await.h"
#include "support/processes.h"
#include "support/test_certificates.h"
#include "support/wait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using services::ApiService;
using services::ApiTransportError;
using services::TlsTrust;
using test_support::await;
using test_support::TestCertificates;
using namespace std::chrono_literals;

// Sets (or, with nothing, removes) QUILLMARK_HUB_CA for one test, and puts
// back what was there.
class HubCaVariable final {
public:
  explicit HubCaVariable(const std::optional<QString>& value)
      : saved_(qEnvironmentVariableIsSet(TlsTrust::kCaVariable)
                   ? std::optional(qEnvironmentVariable(TlsTrust::kCaVariable))
                   : std::nullopt) {
    set(value);
  }
  ~HubCaVariable() { set(saved_); }
  HubCaVariable(const HubCaVariable&) = delete;
  HubCaVariable& operator=(const HubCaVariable&) = delete;

private:
  static void set(const std::optional<QString>& value) {
    if (value) {
      qputenv(TlsTrust::kCaVariable, value->toLocal8Bit());
    } else {
      qunsetenv(TlsTrust::kCaVariable);
    }
  }
  std::optional<QString> saved_;
};

class TlsTrustTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    certificates_ =
        new TestCertificates(TestCertificates::create((dir_->path() + "/certs").toStdString()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir_->path() + "/home"); // no logs of this machine
    environment.insert("QUILLMARK_DATA_DIR", dir_->path() + "/data");
    const int port = test_support::freePort();
    environment.insert("QUILLMARK_PORT", QString::number(port));
    environment.insert("QUILLMARK_TLS_CERT", QString::fromStdString(certificates_->certFile));
    environment.insert("QUILLMARK_TLS_KEY", QString::fromStdString(certificates_->keyFile));
    server_ = new QProcess;
    server_->setProcessEnvironment(environment);
    server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_->start(QStringLiteral(QUILLMARK_MANAGER_BINARY), {"--headless"});
    ASSERT_TRUE(server_->waitForStarted());

    const models::AppConfig tls = models::AppConfig().copyWith({.port = port, .useTls = true});
    const HubCaVariable trusted(caFile());
    ASSERT_TRUE(test_support::waitUntil([&] { return await(services::apiHealthProbe(tls)); }, 20s));
    QFile token(dir_->path() + "/data/admin-token");
    ASSERT_TRUE(token.open(QIODevice::ReadOnly));
    config_ = new models::AppConfig(
        tls.copyWith({.adminToken = QString::fromLatin1(token.readAll()).trimmed()}));
  }

  static void TearDownTestSuite() {
    if (server_ != nullptr) {
      server_->terminate();
      server_->waitForFinished(5000);
    }
    delete server_;
    delete config_;
    delete certificates_;
    delete dir_;
  }

  void SetUp() override { ASSERT_NE(config_, nullptr) << "the manager did not start"; }

  static QString caFile() { return QString::fromStdString(certificates_->caFile); }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline TestCertificates* certificates_ = nullptr;
  static inline QProcess* server_ = nullptr;
  static inline models::AppConfig* config_ = nullptr;
};

TEST_F(TlsTrustTest, TheNamedAuthorityLetsEveryRequestThrough) {
  const HubCaVariable trusted(caFile());
  const ApiService api(*config_);
  EXPECT_TRUE(api.uri("/api/v1/agents").toString().startsWith("https://"));
  EXPECT_TRUE(await(api.health()).isOk());
  EXPECT_NO_THROW((void)await(api.agents()));
  EXPECT_NO_THROW((void)await(api.collectorConfigs()));
}

// The system's authorities alone, or an authority that did not sign the
// manager's certificate: the handshake fails and so does the request.
TEST_F(TlsTrustTest, AnUnknownAuthorityFailsEveryRequest) {
  const std::vector<std::optional<QString>> variables{
      std::nullopt, QString::fromStdString(certificates_->otherCaFile)};
  for (const auto& variable : variables) {
    const HubCaVariable trust(variable);
    const ApiService api(*config_);
    const std::string what = variable.value_or("unset").toStdString();
    try {
      (void)await(api.agents());
      ADD_FAILURE() << what << ": an unverified manager was believed";
    } catch (const ApiTransportError& error) {
      EXPECT_FALSE(error.isTimeout()) << what;
      EXPECT_NE(std::string(error.what()).find("SSL"), std::string::npos)
          << what << ": " << error.what();
    }
    EXPECT_FALSE(await(services::apiHealthProbe(*config_))) << what;
  }
}

// A variable that names no usable file is an error of its own, before any
// connection is made.
TEST_F(TlsTrustTest, AVariableNamingNoCertificateIsReported) {
  const QString missing = dir_->path() + "/missing.pem";
  const QString empty = dir_->path() + "/empty.pem";
  QFile(empty).open(QIODevice::WriteOnly);
  for (const QString& path : {missing, empty}) {
    const HubCaVariable trust(path);
    try {
      (void)await(ApiService(*config_).health());
      ADD_FAILURE() << path.toStdString() << ": accepted";
    } catch (const ApiTransportError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(path.toStdString()), std::string::npos) << text;
      EXPECT_NE(text.find(TlsTrust::kCaVariable), std::string::npos) << text;
    }
  }
}

// Without "Use TLS" the client speaks plain HTTP, which the HTTPS port does
// not answer; the variable changes nothing about that.
TEST_F(TlsTrustTest, PlainHttpToTheHttpsPortGetsNoAnswer) {
  const HubCaVariable trusted(caFile());
  const ApiService api(config_->copyWith({.useTls = false}));
  EXPECT_THROW((void)await(api.health()), ApiTransportError);
}

} // namespace
