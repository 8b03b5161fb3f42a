#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lupre::http {

// Decodes the %XX escapes of a URL part (hexadecimal digits in either case); with
// `plusIsSpace`, as in form data, a "+" stands for a space. nullopt when an escape is malformed.
std::optional<std::string> decodePercent(std::string_view encoded, bool plusIsSpace);

}  // namespace lupre::http
