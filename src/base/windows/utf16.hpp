#pragma once

#include <string>
#include <string_view>

namespace lupre::base {

// Windows takes and gives names and values as UTF-16 at its wide API; inside the service they
// are UTF-8. Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace lupre::base
