#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lupre::text {

// One step of UTF-8 decoding at the start of a non-empty byte sequence: the code point and its
// length in bytes, or, for a byte that does not begin a valid sequence (overlong forms,
// surrogates and values above U+10FFFF included), valid == false with length 1.
struct Utf8Step {
  char32_t codePoint = 0;
  std::size_t length = 1;
  bool valid = false;
};

Utf8Step decodeUtf8(std::string_view bytes);

// Whether every byte of `bytes` belongs to a valid UTF-8 sequence.
bool isValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace lupre::text
