#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string_view>

namespace lupre::http {

// An IPv4 address in dotted form or an IPv6 address as RFC 3986 writes them: four decimal
// numbers up to 255 without leading zeros; hexadecimal groups with at most one "::" and
// perhaps a dotted tail; no zone, nothing around them. The same on every system: the system's
// own parser (which Asio calls) takes "192.168.1" for 192.168.0.1 on Windows.
std::optional<boost::asio::ip::address> parseIpAddress(std::string_view text);

}  // namespace lupre::http
