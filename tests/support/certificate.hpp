#pragma once

#include <filesystem>

namespace testing_support {

struct CertificateFiles {
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
};

// Makes a self-signed certificate for localhost and its key, as PEM files in `directory`.
CertificateFiles makeCertificate(const std::filesystem::path& directory);

}  // namespace testing_support
