#include "base/client_key.hpp"

#include <algorithm>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

namespace lupre::base {

namespace {

// The host inside "[host]:port", without a zone; empty when the brackets are missing.
std::string_view bracketedHost(std::string_view remoteAddr) {
  if (!remoteAddr.starts_with('[')) {
    return {};
  }
  const std::size_t close = remoteAddr.find(']');
  if (close == std::string_view::npos) {
    return {};
  }
  std::string_view host = remoteAddr.substr(1, close - 1);
  return host.substr(0, host.find('%'));
}

// Asio parses and prints the addresses the same way on every system.
std::string keyOfIpv6(const boost::asio::ip::address_v6& address) {
  if (address.is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address).to_string();
  }
  boost::asio::ip::address_v6::bytes_type prefix = address.to_bytes();
  std::fill(prefix.begin() + 8, prefix.end(), 0);
  return boost::asio::ip::address_v6(prefix).to_string() + "/64";
}

}  // namespace

std::string clientKey(std::string_view remoteAddr) {
  const std::string host(bracketedHost(remoteAddr));
  boost::system::error_code failed;
  const boost::asio::ip::address_v6 address = boost::asio::ip::make_address_v6(host, failed);
  if (!host.empty() && !failed) {
    return keyOfIpv6(address);
  }
  return std::string(remoteAddr.substr(0, remoteAddr.find(':')));
}

}  // namespace lupre::base
