/*
 * Writes a peer's endpoint as text, looking for an IPv4-mapped address first, because Asio reports
 * that as IPv6 too.
 */
#include "net/remote_address.hpp"

#include <fmt/format.h>

namespace lupre::net {

std::string formatRemoteAddress(const boost::asio::ip::tcp::endpoint& peer) {
  const boost::asio::ip::address address = peer.address();
  if (address.is_v6()) {
    const boost::asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
      return fmt::format(
          "{}:{}", boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string(),
          peer.port());
    }
    // Brackets keep the port's colon apart from the address's own.
    return fmt::format("[{}]:{}", v6.to_string(), peer.port());
  }
  return fmt::format("{}:{}", address.to_string(), peer.port());
}

}  // namespace lupre::net
