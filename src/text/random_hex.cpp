/*
 * Fills the whole buffer before writing two digits per byte, so a failed fill gives nullopt and
 * never a partly random text.
 */
#include "text/random_hex.hpp"

#include <vector>

#include "base/random.hpp"
#include "text/hex.hpp"

namespace lupre::text {

std::optional<std::string> randomHex(std::size_t byteCount) {
  std::vector<unsigned char> bytes(byteCount);
  if (!base::fillRandom(bytes)) {
    return std::nullopt;
  }
  std::string digits;
  digits.reserve(2 * byteCount);
  for (const unsigned char byte : bytes) {
    appendHexByte(digits, byte);
  }
  return digits;
}

}  // namespace lupre::text
