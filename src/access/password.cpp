#include "access/password.hpp"

#include <crypt.h>
#include <openssl/crypto.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "base/os_error.hpp"
#include "base/random.hpp"

namespace lupre::access {

namespace {

constexpr int passwordHashCost = 10;
// libcrypt reads 16 bytes for a bcrypt salt. They come from the ground layer's source rather than
// from libcrypt's own, which is /dev/urandom and exists only on POSIX systems.
constexpr std::size_t saltBytes = 16;

bool isBcryptHash(std::string_view hash) {
  return hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$");
}

}  // namespace

bool matchesPasswordHash(std::string_view password, std::string_view hash) {
  if (!isBcryptHash(hash)) {
    return false;
  }
  const std::string key(password.substr(0, maxPasswordBytes));
  // crypt reads the key as a C string and would stop at a NUL byte, so "secret\0x" would pass
  // for "secret". No configured password (an environment value) holds a NUL, so such a key
  // can never be right.
  if (key.find('\0') != std::string::npos) {
    return false;
  }
  // Zeroed work area of about 32 KiB: on the heap, since handler threads need not have the stack.
  const std::string setting(hash);
  const auto work = std::make_unique<crypt_data>();
  const char* result =
      crypt_rn(key.c_str(), setting.c_str(), work.get(), static_cast<int>(sizeof(crypt_data)));
  if (result == nullptr) {
    return false;
  }
  const std::string_view computed(result);
  return computed.size() == hash.size() &&
         CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
}

base::Result<std::string> hashPassword(std::string_view password) {
  if (password.empty()) {
    return base::Error(
        "LUPRE_PASSWORD is unset or empty; the administrator's password is required");
  }
  if (password.size() > maxPasswordBytes) {
    return base::Error("LUPRE_PASSWORD is longer than 72 bytes, more than bcrypt can hash");
  }
  std::array<unsigned char, saltBytes> random{};
  if (!base::fillRandom(random)) {
    return base::Error("cannot hash LUPRE_PASSWORD: the random source failed");
  }
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", passwordHashCost, reinterpret_cast<const char*>(random.data()),
                       static_cast<int>(random.size()), salt, sizeof salt) == nullptr) {
    return base::Error("cannot hash LUPRE_PASSWORD: " + base::describeErrno(errno));
  }
  std::string phrase(password);
  auto work = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(phrase.c_str(), salt, work.get(), sizeof(crypt_data));
  const int failure = errno;
  std::optional<std::string> made;
  if (hash != nullptr && hash[0] != '*') {
    made = hash;
  }
  // The copies of the plain text (ours and libcrypt's working area) go as soon as the hash is made.
  OPENSSL_cleanse(phrase.data(), phrase.size());
  OPENSSL_cleanse(work.get(), sizeof(crypt_data));
  if (!made) {
    return base::Error("cannot hash LUPRE_PASSWORD: " + base::describeErrno(failure));
  }
  return std::move(*made);
}

}  // namespace lupre::access
