/*
 * Trims, lowers and compares text without the locale; trimmed results are views into the caller's
 * text, which must outlive them.
 */
#include "base/ascii.hpp"

#include <algorithm>

namespace lupre::base {

namespace {

std::string_view trimAny(std::string_view text, std::string_view space) {
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) {
    return {};
  }
  // For " ab " this is 2 - 1 + 1 = 2 bytes from index 1.
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

std::string toLowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    c = toLowerAscii(c);
  }
  return lowered;
}

std::string_view trimHttpSpace(std::string_view text) {
  return trimAny(text, " \t");
}

std::string_view trimAsciiSpace(std::string_view text) {
  return trimAny(text, " \t\r\n");
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // std::equal reads a.size() bytes of b, so the sizes must match first.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return toLowerAscii(x) == toLowerAscii(y);
         });
}

}  // namespace lupre::base
