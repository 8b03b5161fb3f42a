#pragma once

#include <string>
#include <string_view>

namespace lupre::base {

// `c` lowered when it is an ASCII capital; every other byte stays as it is.
constexpr char toLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A copy of `text` with the ASCII capitals lowered; every other byte stays as it is.
std::string toLowerAscii(std::string_view text);

// `text` without leading and trailing spaces and horizontal tabs, the optional white space
// between the parts of an HTTP field value.
std::string_view trimHttpSpace(std::string_view text);

// `text` without leading and trailing spaces, tabs, carriage returns and line feeds: for
// values read leniently, where a stray line end around an item must not spoil it.
std::string_view trimAsciiSpace(std::string_view text);

// ASCII letter case is ignored; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace lupre::base
