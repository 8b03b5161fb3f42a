#pragma once

#include <string>

namespace lupre::text {

inline constexpr char lowerHexDigits[] = "0123456789abcdef";

// The value of one hexadecimal digit in either letter case, or -1 for any other byte.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Appends a byte as two lower-case hexadecimal digits, the high four bits first.
inline void appendHexByte(std::string& out, unsigned char byte) {
  out += lowerHexDigits[byte >> 4];
  out += lowerHexDigits[byte & 0x0F];
}

}  // namespace lupre::text
