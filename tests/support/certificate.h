#pragma once
// A self-signed certificate for 127.0.0.1/localhost, made fresh for each test run.

#include <string>

namespace vantory::testing {

struct CertificateFiles {
  std::string certPath;
  std::string keyPath;
};

// Writes a new key and certificate into dir and returns their paths.
CertificateFiles makeSelfSignedCertificate(const std::string& dir);

}  // namespace vantory::testing
