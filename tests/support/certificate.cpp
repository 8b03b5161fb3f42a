/*
 * Makes a short-lived key and certificate by running the openssl command line tool, which must be
 * on the PATH.
 */
#include "support/certificate.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testing_support {

CertificateFiles makeCertificate(const std::filesystem::path& directory) {
  CertificateFiles files{directory / "server-cert.pem", directory / "server-key.pem"};
  // The shell sees the paths in single quotes, so blanks in `directory` are fine but a single
  // quote is not.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1"
      " -keyout '" +
      files.privateKey.string() + "' -out '" + files.certificate.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("openssl could not make a certificate");
  }
  return files;
}

}  // namespace testing_support
