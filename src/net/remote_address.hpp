#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <string>

namespace lupre::net {

// A peer as requests report it: "1.2.3.4:5678" for IPv4, also when it came through an
// IPv4-mapped IPv6 address, and "[2001:db8::1]:5678" for IPv6.
std::string formatRemoteAddress(const boost::asio::ip::tcp::endpoint& peer);

}  // namespace lupre::net
