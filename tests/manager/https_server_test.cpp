// HTTPS on the manager's own server: the same requests as over plain HTTP,
// verified against a throw-away CA; clients that cannot or will not speak
// TLS are closed without holding up anyone else.

#include "manager/config/settings.h"
#include "manager/http/api_server.h"
#include "manager/http/http_server.h"
#include "manager/http/tls_context.h"
#include "manager/http/tls_setup_error.h"
#include "manager/security/admin_token.h"
#include "manager/store/database.h"
#include "manager/util/logger.h"
#include "raw_connection.h"
#include "support/test_certificates.h"
#include "test_env.h"
#include "tls_connection.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <thread>

namespace {

using manager::http::HttpServer;
using manager::http::ServerLimits;
using manager::http::TlsContext;
using manager::http::TlsSetupError;
using manager_test::RawConnection;
using manager_test::TempDir;
using manager_test::TlsConnection;
using test_support::TestCertificates;
using namespace std::chrono_literals;

constexpr auto kPatience = 5s;
// Bigger than what the server collects before it sends a part, several times.
constexpr std::size_t kLargeAnswer = 3 * 1024 * 1024 + 17;

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The byte at `offset` of the large answer: a pattern that shows a lost or
// repeated part.
char patternAt(std::size_t offset) {
  return static_cast<char>('a' + (offset * 7 + offset / 1000) % 26);
}

// An HttpServer serving HTTPS on 127.0.0.1 with the test certificates:
// /hello answers at once, PUT /echo with the body it got, /large streams
// kLargeAnswer bytes of a pattern in chunks.
class HttpsServingTest : public testing::Test {
protected:
  void SetUp() override { certificates_ = TestCertificates::create(dir_.path() + "/certs"); }

  void start(const ServerLimits& limits = {}) {
    server_ = std::make_unique<HttpServer>(limits);
    server_->enableTls(std::make_shared<TlsContext>(certificates_.certFile, certificates_.keyFile));
    auto& routes = server_->routes();
    routes.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hi", "text/plain");
    });
    routes.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
    routes.Get("/large", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
            std::string part(std::min<std::size_t>(40'000, kLargeAnswer - offset), ' ');
            for (std::size_t i = 0; i < part.size(); ++i) {
              part[i] = patternAt(offset + i);
            }
            sink.write(part.data(), part.size());
            if (offset + part.size() == kLargeAnswer) {
              sink.done();
            }
            return true;
          });
    });
    port_ = server_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->run(); });
    ASSERT_TRUE(eventually([this] { return server_->isRunning(); }));
  }

  void TearDown() override {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  [[nodiscard]] std::unique_ptr<httplib::SSLClient> client(const std::string& caFile) const {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
    c->set_ca_cert_path(caFile.c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(5);
    c->set_read_timeout(10);
    return c;
  }

  [[nodiscard]] HttpServer::Counters counters() const { return server_->counters(); }

  TempDir dir_;
  TestCertificates certificates_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = -1;
};

// One verified connection carries several requests: short answers, a body
// sent up, and an answer far larger than one TLS record or one flush.
TEST_F(HttpsServingTest, AVerifiedClientKeepsItsConnectionForManyRequests) {
  start();
  const auto c = client(certificates_.caFile);
  c->set_keep_alive(true);
  std::string body(300'000, ' ');
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = patternAt(i * 3);
  }
  for (int round = 0; round < 3; ++round) {
    const auto hello = c->Get("/hello");
    ASSERT_TRUE(hello) << httplib::to_string(hello.error());
    EXPECT_EQ(hello->status, 200);
    EXPECT_EQ(hello->body, "hi");
    const auto echo = c->Put("/echo", body, "text/plain");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->status, 200);
    EXPECT_TRUE(echo->body == body) << "the echoed body differs, " << echo->body.size() << " bytes";
    const auto large = c->Get("/large");
    ASSERT_TRUE(large);
    ASSERT_EQ(large->body.size(), kLargeAnswer);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kLargeAnswer; ++i) {
      wrong += large->body[i] != patternAt(i) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
  }
  EXPECT_EQ(counters().accepted, 1u) << "every request should have used the one connection";
  EXPECT_EQ(counters().answered, 9u);
}

// Requests sent together in one TLS write are answered in turn, and a body
// announced with "Expect: 100-continue" is asked for before it is sent.
TEST_F(HttpsServingTest, PipelinedRequestsAndAContinuedBodyAreAnswered) {
  start();
  TlsConnection pipelined(port_, certificates_.caFile);
  ASSERT_TRUE(pipelined.established());
  const std::string get = "GET /hello HTTP/1.1\r\nHost: localhost\r\n\r\n";
  ASSERT_TRUE(pipelined.send(get + get +
                             "GET /hello HTTP/1.1\r\nHost: localhost\r\n"
                             "Connection: close\r\n\r\n"));
  ASSERT_TRUE(pipelined.readToEnd(kPatience));
  const std::string& answers = pipelined.received();
  std::size_t count = 0;
  for (std::size_t at = answers.find("HTTP/1.1 200 OK"); at != std::string::npos;
       at = answers.find("HTTP/1.1 200 OK", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u) << answers;

  TlsConnection continued(port_, certificates_.caFile);
  ASSERT_TRUE(continued.established());
  ASSERT_TRUE(continued.send("PUT /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n"
                             "Expect: 100-continue\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(continued.readUntil("\r\n\r\n", kPatience));
  EXPECT_EQ(continued.received(), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(continued.send("hello"));
  ASSERT_TRUE(continued.readToEnd(kPatience));
  const std::string& answer = continued.received();
  EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 5), "hello") << answer;
}

// A client that trusts another CA refuses the server; the server stays up.
TEST_F(HttpsServingTest, AClientTrustingAnotherAuthorityRefusesTheServer) {
  start();
  const auto stranger = client(certificates_.otherCaFile);
  const auto refused = stranger->Get("/hello");
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);
  const auto trusted = client(certificates_.caFile)->Get("/hello");
  ASSERT_TRUE(trusted);
  EXPECT_EQ(trusted->body, "hi");
}

// Plain HTTP to the TLS port gets no answer and is closed and counted;
// connections that say nothing, or stop halfway through their hello, wait
// for no one and are closed at the idle limit.
TEST_F(HttpsServingTest, ClientsThatDoNotFinishAHandshakeHoldUpNobody) {
  ServerLimits limits;
  limits.workers = 1;
  limits.idleLimit = 400ms;
  start(limits);

  httplib::Client plain("127.0.0.1", port_);
  plain.set_connection_timeout(5);
  plain.set_read_timeout(5);
  EXPECT_FALSE(plain.Get("/hello"));
  EXPECT_TRUE(eventually([&] { return counters().tlsFailed == 1; }));

  // The start of a ClientHello record: its header and a few bytes of it.
  const std::string halfHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 6; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(stalled.back()->connected());
    if (i % 2 == 1) {
      ASSERT_TRUE(stalled.back()->send(halfHello));
    }
  }
  const auto timedOutBefore = counters().timedOut;
  const auto c = client(certificates_.caFile);
  for (int i = 0; i < 5; ++i) {
    const auto res = c->Get("/hello");
    ASSERT_TRUE(res) << "request " << i;
    EXPECT_EQ(res->body, "hi");
  }
  for (auto& connection : stalled) {
    EXPECT_TRUE(connection->closedWithin(kPatience));
    EXPECT_EQ(connection->received(), "");
  }
  EXPECT_EQ(counters().timedOut, timedOutBefore + stalled.size());
  EXPECT_EQ(counters().tlsFailed, 1u);
  // Still serving after all that.
  const auto after = client(certificates_.caFile)->Get("/hello");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "hi");
}

// Writes `key` to `path` as PEM, encrypted with `passphrase` when one is given.
void writeKey(const std::string& path, const std::string& sourceKeyFile,
              const std::string& passphrase) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(sourceKeyFile.c_str(), "r"), &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  ASSERT_TRUE(key);
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(path.c_str(), "w"), &BIO_free);
  auto* text = reinterpret_cast<unsigned char*>(const_cast<char*>(passphrase.data()));
  ASSERT_EQ(PEM_write_bio_PrivateKey(out.get(), key.get(), EVP_aes_128_cbc(), text,
                                     static_cast<int>(passphrase.size()), nullptr, nullptr),
            1);
}

// Files that cannot serve: the error is one line that names the file at
// fault, and never quotes the key.
TEST(TlsContextTest, UnusableFilesAreNamedInOneLine) {
  const TempDir dir;
  const TestCertificates ours = TestCertificates::create(dir.path() + "/ours");
  const TestCertificates theirs = TestCertificates::create(dir.path() + "/theirs");
  const std::string garbage = dir.path() + "/garbage.pem";
  std::ofstream(garbage) << "not a certificate\n";
  const std::string encrypted = dir.path() + "/encrypted-key.pem";
  writeKey(encrypted, ours.keyFile, "a passphrase nobody will type");
  const std::string missing = dir.path() + "/missing.pem";
  struct Case {
    std::string name, cert, key, blamed, says;
  };
  const std::vector<Case> cases{
      {"missing certificate", missing, ours.keyFile, missing, "cannot read"},
      {"certificate not PEM", garbage, ours.keyFile, garbage, "not a PEM certificate"},
      {"a key as certificate", ours.keyFile, ours.keyFile, ours.keyFile, "not a PEM certificate"},
      {"missing key", ours.certFile, missing, missing, "cannot read"},
      {"key not PEM", ours.certFile, garbage, garbage, "not an unencrypted PEM private key"},
      {"encrypted key", ours.certFile, encrypted, encrypted, "not an unencrypted PEM private key"},
      {"another certificate's key", ours.certFile, theirs.keyFile, theirs.keyFile,
       "does not match the certificate"},
  };
  for (const Case& c : cases) {
    try {
      TlsContext context(c.cert, c.key);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const TlsSetupError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(c.blamed), std::string::npos) << c.name << ": " << text;
      EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << text;
      EXPECT_EQ(text.find('\n'), std::string::npos) << c.name << ": " << text;
      EXPECT_EQ(text.find("BEGIN"), std::string::npos) << c.name << ": " << text;
    }
  }
  EXPECT_NO_THROW(TlsContext(ours.certFile, ours.keyFile));
}

// A key every local user can read is served, with a warning; a private or
// group-only key is not worth one.
TEST(TlsContextTest, WarnsOfAKeyEveryUserCanRead) {
  const TempDir dir;
  const TestCertificates ours = TestCertificates::create(dir.path() + "/ours");
  struct Case {
    std::filesystem::perms mode;
    std::string warnedAs; // empty: no warning
  };
  const std::vector<Case> cases{
      {std::filesystem::perms(0600), ""},
      {std::filesystem::perms(0640), ""},
      {std::filesystem::perms(0644), "(mode 0644)"},
      {std::filesystem::perms(0604), "(mode 0604)"},
  };
  for (const Case& c : cases) {
    std::filesystem::permissions(ours.keyFile, c.mode);
    const auto warning = TlsContext::exposedKeyWarning(ours.keyFile);
    ASSERT_EQ(warning.has_value(), !c.warnedAs.empty()) << c.warnedAs;
    if (warning) {
      EXPECT_NE(warning->find(ours.keyFile), std::string::npos) << *warning;
      EXPECT_NE(warning->find(c.warnedAs), std::string::npos) << *warning;
    }
  }
  EXPECT_FALSE(TlsContext::exposedKeyWarning(dir.path() + "/missing.pem").has_value());
}

// The API server with a certificate and key in its settings: HTTPS only,
// the token still required.
class HttpsApiTest : public testing::Test {
protected:
  void SetUp() override {
    manager::util::Logger::setQuiet(true);
    certificates_ = TestCertificates::create(dir_.path() + "/certs");
    std::filesystem::create_directories(dataDir_);
  }

  void TearDown() override {
    while (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  [[nodiscard]] manager::config::Settings settings(const std::string& cert,
                                                   const std::string& key) const {
    const std::map<std::string, std::string> env{
        {"QUILLMARK_DATA_DIR", dataDir_}, {"QUILLMARK_TLS_CERT", cert}, {"QUILLMARK_TLS_KEY", key}};
    return manager::config::Settings::fromEnvironment(
        [&env](const std::string& name) -> std::optional<std::string> {
          const auto it = env.find(name);
          return it == env.end() ? std::nullopt : std::optional(it->second);
        });
  }

  void start() {
    settings_ = settings(certificates_.certFile, certificates_.keyFile);
    db_ = std::make_unique<manager::store::Database>(manager_test::storeLocation(settings_.dbPath));
    token_ = manager::security::AdminToken::loadOrCreate(dataDir_);
    server_ = std::make_unique<manager::http::ApiServer>(*db_, *token_, settings_);
    port_ = server_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->run(); });
    ASSERT_TRUE(eventually([this] { return server_->isRunning(); }));
  }

  TempDir dir_;
  std::string dataDir_ = dir_.path() + "/data";
  TestCertificates certificates_;
  manager::config::Settings settings_;
  std::unique_ptr<manager::store::Database> db_;
  std::optional<manager::security::AdminToken> token_;
  std::unique_ptr<manager::http::ApiServer> server_;
  std::thread thread_;
  int port_ = -1;
};

TEST_F(HttpsApiTest, ServesTheApiOverVerifiedTls) {
  start();
  httplib::SSLClient c("localhost", port_);
  c.set_ca_cert_path(certificates_.caFile.c_str());
  c.enable_server_certificate_verification(true);
  c.set_connection_timeout(5);
  c.set_read_timeout(10);
  const auto health = c.Get("/api/v1/health");
  ASSERT_TRUE(health) << httplib::to_string(health.error());
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(nlohmann::json::parse(health->body)["status"], "ok");
  EXPECT_EQ(c.Get("/api/v1/agents")->status, 401);
  c.set_bearer_token_auth(token_->secret());
  const auto agents = c.Get("/api/v1/agents");
  ASSERT_TRUE(agents);
  EXPECT_EQ(agents->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(agents->body).is_array()) << agents->body;
  const auto events = c.Get("/api/v1/export/events");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 200);

  httplib::Client plain("127.0.0.1", port_);
  plain.set_connection_timeout(5);
  plain.set_read_timeout(5);
  EXPECT_FALSE(plain.Get("/api/v1/health")) << "plain HTTP must get no answer";
}

// Settings whose files cannot serve stop the server before it binds, with
// the one-line reason.
TEST_F(HttpsApiTest, UnusableFilesStopTheServerBeforeItBinds) {
  const std::string missing = dir_.path() + "/none.pem";
  settings_ = settings(certificates_.certFile, missing);
  db_ = std::make_unique<manager::store::Database>(manager_test::storeLocation(settings_.dbPath));
  token_ = manager::security::AdminToken::loadOrCreate(dataDir_);
  try {
    manager::http::ApiServer server(*db_, *token_, settings_);
    ADD_FAILURE() << "built with a missing key";
  } catch (const TlsSetupError& error) {
    EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
  }
}

} // namespace
