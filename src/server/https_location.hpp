#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lupre::server {

// Where a plain HTTP request that reached the HTTPS port belongs: "https://" + host + target,
// when `host` (its Host field) is a host name, an IPv4 address or a bracketed IPv6 address,
// each with an optional port of 1 to 65535, and `target` is in origin form ("/path?query").
// Anything else (user information, a zone, blanks, a bare IPv6 address, an absolute or "*"
// target) gives nothing: the value goes into a Location field and must mean exactly that.
std::optional<std::string> httpsLocation(std::string_view host, std::string_view target);

}  // namespace lupre::server
