#include "text/random_hex.hpp"

#include <openssl/rand.h>

#include <vector>

#include "text/hex.hpp"

namespace text {

std::optional<std::string> randomHex(std::size_t byteCount) {
  std::vector<unsigned char> bytes(byteCount);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return std::nullopt;
  }
  std::string digits;
  digits.reserve(2 * byteCount);
  for (const unsigned char byte : bytes) {
    appendHexByte(digits, byte);
  }
  return digits;
}

}  // namespace text
