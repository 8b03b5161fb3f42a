// The lock-out key of a peer address: the text before the first ":", or else a dotted IPv4
// address or an IPv6 /64 prefix that read back as addresses.
#include "base/client_key.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "support/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view remoteAddr = fuzz::bytesOf(data, size);
  const std::string key = lupre::base::clientKey(remoteAddr);
  if (key == remoteAddr.substr(0, remoteAddr.find(':'))) {
    return 0;
  }
  in_addr ipv4{};
  in6_addr ipv6{};
  const bool isPrefix = key.ends_with("/64") &&
                        ::inet_pton(AF_INET6, key.substr(0, key.size() - 3).c_str(), &ipv6) == 1;
  fuzz::require(isPrefix || ::inet_pton(AF_INET, key.c_str(), &ipv4) == 1,
                "key neither the host part, an IPv4 address nor an IPv6 /64 prefix");
  return 0;
}
