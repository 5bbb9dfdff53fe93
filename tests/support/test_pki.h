#pragma once
// Certificates for the tests' TLS peers, made once per test process in a
// temporary folder that lives as long as the process.
#include <QString>

namespace testsupport {

struct TestPki {
  QString caFile;         // PEM of the trusted test CA (korvina.ini's certificados)
  QString serverCert;     // for 127.0.0.1 and localhost, issued by the trusted CA
  QString serverKey;
  QString untrustedCert;  // same names, issued by a CA that is in no trust store
  QString untrustedKey;
};

// Made on first use; a failure to make them aborts the test process.
const TestPki& Pki();

}  // namespace testsupport
