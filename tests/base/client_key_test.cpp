#include "base/client_key.hpp"

#include <gtest/gtest.h>

using namespace lupre;

namespace {

TEST(ClientKey, KeysIpv4ByAddressAndIpv6ByItsSlash64) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.0.2.7:51234", "192.0.2.7"},
      {"10.0.0.1:1", "10.0.0.1"},
      // IPv4 peers that reached a dual-stack listener through a mapped address.
      {"[::ffff:192.0.2.7]:51234", "192.0.2.7"},
      {"[::FFFF:c000:0207]:8080", "192.0.2.7"},
      // Every address of one /64 is one client; the rest of the address does not count.
      {"[2001:db8:1:2:3:4:5:6]:443", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2::99]:443", "2001:db8:1:2::/64"},
      {"[2001:DB8:1:2:ffff:ffff:ffff:ffff]:1", "2001:db8:1:2::/64"},
      {"[2001:db8::1]:5678", "2001:db8::/64"},
      {"[2001:0db8:0000:0000::1]:5678", "2001:db8::/64"},
      {"[fe80::1%eth0]:5678", "fe80::/64"},
      {"[::1]:40000", "::/64"},
      {"[2001:db8:ab:cd:1::]:1", "2001:db8:ab:cd::/64"},
      // Anything else keeps the text before its first colon.
      {"[not-an-address]:80", "[not-an-address]"},
      {"local", "local"},
      {"", ""},
  };
  for (const auto& [remoteAddr, key] : cases) {
    EXPECT_EQ(base::clientKey(remoteAddr), key) << remoteAddr;
  }
}

TEST(ClientKey, SeparatesNeighbouringIpv6Networks) {
  EXPECT_NE(base::clientKey("[2001:db8:0:1::1]:1"), base::clientKey("[2001:db8:0:2::1]:1"));
  EXPECT_NE(base::clientKey("[2001:db8::1]:1"), base::clientKey("[2001:db9::1]:1"));
}

}  // namespace
