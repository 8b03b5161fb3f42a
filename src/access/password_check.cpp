#include "access/password_check.hpp"

#include <crypt.h>
#include <openssl/crypto.h>

#include <memory>
#include <string>

namespace {

constexpr std::size_t bcryptKeyBytes = 72;

bool isBcryptHash(std::string_view hash) {
  return hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$");
}

}  // namespace

bool matchesPasswordHash(std::string_view password, std::string_view hash) {
  if (!isBcryptHash(hash)) {
    return false;
  }
  const std::string key(password.substr(0, bcryptKeyBytes));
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
