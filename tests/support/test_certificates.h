#pragma once

#include <string>

namespace test_support {

// Throw-away certificates for HTTPS tests, made with OpenSSL's API: a CA and
// a server certificate it signed, valid for localhost, 127.0.0.1 and ::1, and
// a second CA that signed nothing here (a client trusting only it must
// refuse the server). All PEM; the key is unencrypted and private (0600).
struct TestCertificates {
  std::string caFile;      // <folder>/ca.pem
  std::string certFile;    // <folder>/server.pem: the server's certificate
  std::string keyFile;     // <folder>/server-key.pem: its private key
  std::string otherCaFile; // <folder>/other-ca.pem

  // Writes the four files into `folder` (made when missing); throws
  // std::runtime_error when it cannot.
  [[nodiscard]] static TestCertificates create(const std::string& folder);
};

} // namespace test_support
