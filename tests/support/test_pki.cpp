#include "support/test_pki.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace testsupport {
namespace {

// Deleters so that unique_ptr frees OpenSSL objects on every return path.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct ExtFree {
  void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Never returns, so callers need no error path after it.
[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "test certificates: %s failed\n", what);
  std::abort();
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) Die("key generation");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ExtFree> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) Die("certificate extension");
}

// Masking keeps 31 bits, which fit a positive long, and | 1 makes the serial odd and never zero: r
// = 0x80000000 gives 1.
long RandomSerial() {
  unsigned int r = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r);
  return static_cast<long>(r & 0x7FFFFFFF) | 1;
}

// A CA when issuer is null (self-signed), else a server certificate for the
// loopback names issued by issuer.
Cert MakeCert(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
  Cert cert(X509_new());
  if (!cert) Die("X509_new");
  X509* c = cert.get();
  // The value is zero-based, so 2 means an X.509 v3 certificate, which the extensions require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), RandomSerial());
  // Valid from one hour ago, which tolerates clock differences, until 30 days from now.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 30L * 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Korvina tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  // A self-signed certificate is its own issuer in the extension context, so its subject key
  // identifier can be computed from its own key.
  X509* ctxIssuer = issuer ? issuer : c;
  if (!issuer) {
    AddExtension(c, ctxIssuer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, ctxIssuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(c, ctxIssuer, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(c, ctxIssuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c, ctxIssuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(c, ctxIssuer, NID_ext_key_usage, "serverAuth");
    AddExtension(c, ctxIssuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(c, ctxIssuer, NID_subject_key_identifier, "hash");
    // keyid:always takes the issuer's subject key identifier, which the CA branch adds.
    AddExtension(c, ctxIssuer, NID_authority_key_identifier, "keyid:always");
  }
  if (!X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256())) Die("X509_sign");
  return cert;
}

std::unique_ptr<BIO, BioFree> Open(const QString& path) {
  // Mode "w" truncates an existing file; BIO_free_all closes it when the pointer goes out of
  // scope, so the file is complete once the writer returns.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(QFile::encodeName(path).constData(), "w"));
  if (!bio) Die("opening a certificate file");
  return bio;
}

void WriteCert(const QString& path, X509* cert) {
  auto bio = Open(path);
  if (!PEM_write_bio_X509(bio.get(), cert)) Die("writing a certificate");
}

void WriteKey(const QString& path, EVP_PKEY* key) {
  auto bio = Open(path);
  if (!PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) Die("writing a key");
}

TestPki Make(const QString& folder) {
  TestPki pki;
  pki.caFile = folder + QStringLiteral("/ca.pem");
  pki.serverCert = folder + QStringLiteral("/server.pem");
  pki.serverKey = folder + QStringLiteral("/server.key");
  pki.untrustedCert = folder + QStringLiteral("/untrusted.pem");
  pki.untrustedKey = folder + QStringLiteral("/untrusted.key");

  Key caKey = NewKey();
  Cert ca = MakeCert("Korvina Test CA", caKey.get(), nullptr, nullptr);
  Key serverKey = NewKey();
  Cert server = MakeCert("127.0.0.1", serverKey.get(), ca.get(), caKey.get());

  Key otherCaKey = NewKey();
  Cert otherCa = MakeCert("Korvina Untrusted Test CA", otherCaKey.get(), nullptr, nullptr);
  Key untrustedKey = NewKey();
  // Same names as the trusted server certificate, so only the issuing CA differs.
  Cert untrusted = MakeCert("127.0.0.1", untrustedKey.get(), otherCa.get(), otherCaKey.get());

  WriteCert(pki.caFile, ca.get());
  WriteCert(pki.serverCert, server.get());
  WriteKey(pki.serverKey, serverKey.get());
  WriteCert(pki.untrustedCert, untrusted.get());
  WriteKey(pki.untrustedKey, untrustedKey.get());
  return pki;
}

}  // namespace

const TestPki& Pki() {
  // Declared before pki, so the folder is constructed first and destroyed after pki; the
  // initializer runs only once, on the first call.
  static QTemporaryDir folder;
  static const TestPki pki = [] {
    if (!folder.isValid()) Die("making the certificate folder");
    return Make(folder.path());
  }();
  return pki;
}

}  // namespace testsupport
