#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <cstddef>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace lupre::http {

// The reverse proxies whose forwarding fields tell who the client is (http/forwarding.hpp):
// addresses and ranges, IPv4 and IPv6. An IPv4-mapped IPv6 address (a peer of the dual-stack
// listener) counts as the IPv4 address it maps.
class TrustedProxies {
 public:
  using Network = std::variant<boost::asio::ip::network_v4, boost::asio::ip::network_v6>;

  TrustedProxies() = default;
  explicit TrustedProxies(std::vector<Network> networks) : networks_(std::move(networks)) {}

  bool empty() const { return networks_.empty(); }
  bool contains(const boost::asio::ip::address& address) const;

 private:
  std::vector<Network> networks_;
};

// At most this many items: every forwarded address is looked up in all of them.
inline constexpr std::size_t maxTrustedProxies = 16;

// Reads a comma-separated list of addresses and CIDR ranges, blanks allowed around each:
// "127.0.0.1, 192.168.1.0/24, ::1, fd00::/8". An empty text trusts no one. A range with bits
// set beyond its prefix ("192.168.1.5/24") is refused rather than guessed at. The error names
// the first item at fault, quoted: "\"192.168.1\": not an IP address".
base::Result<TrustedProxies> parseTrustedProxies(std::string_view text);

}  // namespace lupre::http
