#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace lupre::registry {

// The octets of a MAC text in the order the text gives them: 6, 8 or 20 of them.
using MACAddress = std::vector<std::uint8_t>;

// The one MAC text syntax of the service, taken exactly as it comes (no trimming):
// pairs of hexadecimal digits joined by ":" or by "-" (one separator throughout), or groups of
// four joined by ".", giving 6, 8 or 20 octets. On failure the error's text is
// "address <text>: invalid MAC address", or just "invalid MAC address" for the empty text.
base::Result<MACAddress> parseMACAddress(std::string_view text);

}  // namespace lupre::registry
