/*
 * Classifies single characters by range checks and lookups in short literal sets, independent of
 * the locale; a NUL or a byte above ASCII passes none of the tests.
 */
#include "http/tokens.hpp"

#include <string_view>

namespace lupre::http {

bool isHttpTokenChar(char c) {
  constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         marks.find(c) != std::string_view::npos;
}

bool isMimeSpecial(char c) {
  constexpr std::string_view specials = "()<>@,;:\\\"/[]?=";
  return specials.find(c) != std::string_view::npos;
}

bool isMimeTokenChar(char c) {
  return c > 0x20 && c < 0x7F && !isMimeSpecial(c);
}

}  // namespace lupre::http
