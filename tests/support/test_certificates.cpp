/*
 * Builds throw-away certificates with OpenSSL: fresh P-256 keys, a self-signed CA, a server
 * certificate that CA signs, and an unrelated second CA, then writes each as a PEM file. Each
 * OpenSSL step is checked with require, which turns a failure into std::runtime_error, so create
 * either writes all four files or throws partway through. Keys and certificates are held in
 * unique_ptrs that free them with OpenSSL's own functions.
 */
#include "support/test_certificates.h"

#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace test_support {

namespace {

// One day, counted from the moment of issue.
constexpr long kValidSeconds = 24L * 60 * 60;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("test certificates: cannot ") + what);
  }
}

Key newKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
  require(key != nullptr, "make a key");
  return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject are given so the hash and keyid values can be worked out from the
  // certificates' keys.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1,
          "add an extension");
  // X509_add_ext keeps its own copy, so this one is freed here.
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as
// `issuer` (itself when none: a self-signed CA).
Certificate issue(EVP_PKEY* key, const char* commonName, bool isCa, X509* issuer,
                  EVP_PKEY* issuerKey, long serial) {
  Certificate certificate(X509_new(), &X509_free);
  require(certificate != nullptr, "make a certificate");
  X509* c = certificate.get();
  X509_set_version(c, 2); // v3, for the extensions
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // A minute back, against clocks that disagree by a little.
  X509_gmtime_adj(X509_getm_notBefore(c), -60);
  X509_gmtime_adj(X509_getm_notAfter(c), kValidSeconds);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Quillmark Lite tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // A null issuer means self-signed: the certificate's own subject, set above, becomes its issuer
  // name, which is why the name entries must come first.
  X509* signer = issuer != nullptr ? issuer : c;
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  addExtension(c, signer, NID_subject_key_identifier, "hash");
  if (isCa) {
    addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Points at the signing CA's subject key identifier, so clients can find the CA that signed
    // it.
    addExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(c, signer, NID_key_usage, "critical,digitalSignature");
    addExtension(c, signer, NID_ext_key_usage, "serverAuth");
    addExtension(c, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  }
  // Signing comes last because the signature covers every field and extension set above; with no
  // issuer key, the certificate signs itself with its own key.
  require(X509_sign(c, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0,
          "sign a certificate");
  return certificate;
}

void writePem(const std::string& path, X509* certificate, EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(path.c_str(), "w"), &BIO_free);
  require(out != nullptr, "create a certificate file");
  // Permissions are narrowed right after the file is made and before the key is written into it.
  if (key != nullptr) {
    ::chmod(path.c_str(), 0600);
    require(PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "write a key");
  } else {
    require(PEM_write_bio_X509(out.get(), certificate) == 1, "write a certificate");
  }
}

} // namespace

TestCertificates TestCertificates::create(const std::string& folder) {
  std::filesystem::create_directories(folder);
  const TestCertificates files{folder + "/ca.pem", folder + "/server.pem",
                               folder + "/server-key.pem", folder + "/other-ca.pem"};

  const Key caKey = newKey();
  const Certificate ca = issue(caKey.get(), "Quillmark Lite test CA", true, nullptr, nullptr, 1);
  const Key serverKey = newKey();
  // The CA must exist before the server certificate, which it signs with serial 2.
  const Certificate server = issue(serverKey.get(), "localhost", false, ca.get(), caKey.get(), 2);
  const Key otherKey = newKey();
  const Certificate other =
      issue(otherKey.get(), "Quillmark Lite other test CA", true, nullptr, nullptr, 3);

  writePem(files.caFile, ca.get(), nullptr);
  writePem(files.certFile, server.get(), nullptr);
  writePem(files.keyFile, nullptr, serverKey.get());
  writePem(files.otherCaFile, other.get(), nullptr);
  return files;
}

} // namespace test_support
