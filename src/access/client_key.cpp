/*
 * Reduces a peer's "address:port" to a key without the port. IPv6 addresses that share their first
 * 64 bits get one key, so changing the lower half does not give a client a new one.
 */
#include "access/client_key.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>

namespace {

std::string formatIpv4(const unsigned char* bytes) {
  std::array<char, INET_ADDRSTRLEN> text{};
  ::inet_ntop(AF_INET, bytes, text.data(), text.size());
  return text.data();
}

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

std::string keyOfIpv6(const in6_addr& address) {
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    return formatIpv4(address.s6_addr + 12);
  }
  in6_addr prefix = address;
  std::fill(prefix.s6_addr + 8, prefix.s6_addr + 16, 0);
  std::array<char, INET6_ADDRSTRLEN> text{};
  ::inet_ntop(AF_INET6, &prefix, text.data(), text.size());
  return std::string(text.data()) + "/64";
}

}  // namespace

std::string clientKey(std::string_view remoteAddr) {
  // Copied into a string because inet_pton needs a terminating null, which a view does not
  // promise.
  const std::string host(bracketedHost(remoteAddr));
  in6_addr address{};
  if (!host.empty() && ::inet_pton(AF_INET6, host.c_str(), &address) == 1) {
    return keyOfIpv6(address);
  }
  return std::string(remoteAddr.substr(0, remoteAddr.find(':')));
}
