#pragma once

#include <crypt.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

// A bcrypt hash of `password` for the tests, at the lowest cost so that they stay quick; the
// comparison reads the cost from the hash, so the service's cost 10 takes the same path.
inline std::string makeBcryptHash(const std::string& password, unsigned long cost = 4) {
  // Random bytes from OpenSSL, as the service takes them: libcrypt's own source is a POSIX
  // device file that Windows does not have.
  std::array<unsigned char, 16> random{};
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1 ||
      crypt_gensalt_rn("$2b$", cost, reinterpret_cast<const char*>(random.data()),
                       static_cast<int>(random.size()), salt, sizeof(salt)) == nullptr) {
    throw std::runtime_error("no bcrypt salt");
  }
  const auto work = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(password.c_str(), salt, work.get(), sizeof(crypt_data));
  if (hash == nullptr) {
    throw std::runtime_error("no bcrypt hash");
  }
  return hash;
}
