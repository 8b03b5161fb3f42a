#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace lupre::base {

// What a certificate of the service's own is made for: the host's name (its common name and
// first DNS name), further DNS names, and IP addresses, all in its subject alternative names.
struct CertificateNames {
  std::string commonName;
  std::vector<std::string> dnsNames;
  std::vector<std::string> ipAddresses;
};

// Makes a self-signed server certificate for `names` with a new EC P-256 key, valid for 825
// days from now (the longest that Apple's systems accept), and writes it as PEM to
// `certificateFile` and the key as PEM to `keyFile`, which only the service may read
// (File::createPrivate). Each file is written beside its place and then renamed into it, so a
// failure leaves no half-written file behind.
Status makeSelfSignedCertificate(const CertificateNames& names, const std::string& certificateFile,
                                 const std::string& keyFile);

}  // namespace lupre::base
