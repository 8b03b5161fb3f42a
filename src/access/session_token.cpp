#include "access/session_token.hpp"

#include <openssl/rand.h>

#include <array>

std::optional<std::string> generateSessionToken() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return std::nullopt;
  }
  constexpr char digits[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    token += digits[byte >> 4];
    token += digits[byte & 0x0F];
  }
  return token;
}
