#include "server/https_location.hpp"

#include <boost/asio/ip/address_v6.hpp>
#include <cstddef>

#include "text/hex.hpp"

namespace lupre::server {

namespace {

bool isAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Dot-separated labels of letters, digits, '-' and '_' (which names on a LAN have), as DNS
// bounds them; dotted IPv4 addresses are of this form too.
bool isHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) {
    return false;
  }
  std::size_t label = 0;
  for (const char c : name) {
    if (c == '.') {
      if (label == 0) {
        return false;
      }
      label = 0;
    } else if (isAlphanumeric(c) || c == '-' || c == '_') {
      if (++label > 63) {
        return false;
      }
    } else {
      return false;
    }
  }
  return label > 0;
}

bool isIpv6Literal(std::string_view inside) {
  if (inside.empty() || inside.find('%') != std::string_view::npos) {
    return false;  // no zone: it would have to be escaped, and means nothing to another host
  }
  boost::system::error_code code;
  boost::asio::ip::make_address_v6(std::string(inside), code);
  return !code;
}

bool isPort(std::string_view port) {
  if (port.empty() || port.size() > 5) {
    return false;
  }
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool isAuthority(std::string_view host) {
  std::string_view name = host;
  std::string_view afterName;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos || !isIpv6Literal(host.substr(1, close - 1))) {
      return false;
    }
    afterName = host.substr(close + 1);
  } else {
    const std::size_t colon = host.find(':');
    name = host.substr(0, colon);
    afterName = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
    if (!isHostName(name)) {
      return false;
    }
  }
  return afterName.empty() || (afterName.starts_with(':') && isPort(afterName.substr(1)));
}

// A path and query of the characters RFC 3986 allows there, every '%' with two hex digits.
bool isOriginForm(std::string_view target) {
  if (!target.starts_with('/')) {
    return false;
  }
  for (std::size_t i = 0; i < target.size(); ++i) {
    const char c = target[i];
    if (c == '%') {
      if (i + 2 >= target.size() || text::hexDigitValue(target[i + 1]) < 0 ||
          text::hexDigitValue(target[i + 2]) < 0) {
        return false;
      }
      i += 2;
    } else if (!isAlphanumeric(c) &&
               std::string_view("-._~!$&'()*+,;=:@/?").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> httpsLocation(std::string_view host, std::string_view target) {
  if (!isAuthority(host) || !isOriginForm(target)) {
    return std::nullopt;
  }
  std::string location = "https://";
  location += host;
  location += target;
  return location;
}

}  // namespace lupre::server
