/*
 * Tries the text as IPv4 first, then IPv6, and builds the Asio address from the parsed bytes; text
 * that fits neither form gives nullopt.
 */
#include "http/ip_address.hpp"

#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>

namespace lupre::http {

std::optional<boost::asio::ip::address> parseIpAddress(std::string_view text) {
  if (const auto v4 = boost::urls::parse_ipv4_address(text)) {
    return boost::asio::ip::address_v4(v4->to_bytes());
  }
  if (const auto v6 = boost::urls::parse_ipv6_address(text)) {
    return boost::asio::ip::address_v6(v6->to_bytes());
  }
  return std::nullopt;
}

}  // namespace lupre::http
