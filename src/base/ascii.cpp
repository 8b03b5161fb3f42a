#include "base/ascii.hpp"

namespace {

std::string_view trimAny(std::string_view text, std::string_view space) {
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) {
    return {};
  }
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
