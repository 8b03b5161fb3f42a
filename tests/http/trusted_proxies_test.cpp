/*
 * Parses settings with parseTrustedProxies and checks which addresses the result contains or, for
 * a refused setting, the exact error text. Accepted settings are tried with addresses inside and
 * outside their ranges. An error quotes the item at fault without the blanks around it.
 */
#include "http/trusted_proxies.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <string>
#include <utility>
#include <vector>

using namespace lupre;

namespace {

// make_address throws on malformed text, so a mistyped address in a row fails the test instead of
// passing as not trusted.
bool trusts(const http::TrustedProxies& proxies, const std::string& address) {
  return proxies.contains(boost::asio::ip::make_address(address));
}

struct Case {
  std::string setting;
  std::vector<std::string> trusted;
  std::vector<std::string> notTrusted;
};

TEST(TrustedProxies, AddressesAndRangesOfBothFamilies) {
  const Case cases[] = {
      {"", {}, {"127.0.0.1", "::1", "::ffff:127.0.0.1"}},
      {"127.0.0.1", {"127.0.0.1", "::ffff:127.0.0.1"}, {"127.0.0.2", "::1", "::ffff:127.0.0.2"}},
      {" 127.0.0.1 ,\t::1 ", {"127.0.0.1", "::1"}, {"::2", "127.0.0.3"}},
      {"192.168.1.0/24",
       {"192.168.1.0", "192.168.1.255", "::ffff:192.168.1.7"},
       {"192.168.2.1", "192.168.0.255"}},
      {"10.0.0.0/8,172.16.0.0/12", {"10.255.0.1", "172.31.255.255"}, {"172.32.0.1", "11.0.0.1"}},
      {"0.0.0.0/0", {"1.2.3.4", "::ffff:8.8.8.8"}, {"::1", "2001:db8::1"}},
      {"fd00::/8", {"fd12:3456::1"}, {"fe80::1", "127.0.0.1"}},
      {"2001:db8:1::/48", {"2001:db8:1:ffff::1"}, {"2001:db8:2::1"}},
      {"2001:DB8::10", {"2001:db8::10"}, {"2001:db8::11"}},
      // An IPv4-mapped entry is the IPv4 address it maps, as a dual-stack peer is.
      {"::ffff:192.0.2.0/120", {"192.0.2.9", "::ffff:192.0.2.200"}, {"192.0.3.1"}},
      {"::ffff:198.51.100.7", {"198.51.100.7"}, {"198.51.100.8"}},
      {"::/0", {"::1", "2001:db8::1"}, {"127.0.0.1"}},
      {"127.0.0.1,127.0.0.1", {"127.0.0.1"}, {"127.0.0.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const auto parsed = http::parseTrustedProxies(c.setting);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    // Only the empty setting gives an empty list; a lone blank is refused as an empty item in the
    // next test.
    EXPECT_EQ(parsed.value().empty(), c.setting.empty());
    for (const std::string& address : c.trusted) {
      EXPECT_TRUE(trusts(parsed.value(), address)) << address;
    }
    for (const std::string& address : c.notTrusted) {
      EXPECT_FALSE(trusts(parsed.value(), address)) << address;
    }
  }
}

TEST(TrustedProxies, AFaultyItemIsNamedWithWhatIsWrong) {
  // An address with bits beyond its prefix is refused, not rounded down to its range. A mapped
  // address needs a prefix of at least 96, since a shorter one would reach beyond the IPv4
  // addresses. Items are judged in order: the list 1 to 17 fails at "1", while seventeen good
  // addresses fail at the last.
  const std::pair<std::string, std::string> cases[] = {
      // Read alike on every system: Windows' own parser would take these three.
      {"192.168.1", R"("192.168.1": not an IP address)"},
      {"10.0.0.010", R"("10.0.0.010": not an IP address)"},
      {"0x7f.0.0.1", R"("0x7f.0.0.1": not an IP address)"},
      {"127.0.0.1, localhost", R"("localhost": not an IP address)"},
      {"127.0.0.1,", R"("": empty item)"},
      {" ", R"("": empty item)"},
      {"1.2.3.4/33", R"("1.2.3.4/33": prefix not a number from 0 to 32)"},
      {"::1/129", R"("::1/129": prefix not a number from 0 to 128)"},
      {"10.0.0.0/", R"("10.0.0.0/": prefix not a number from 0 to 32)"},
      {"10.0.0.0/-8", R"("10.0.0.0/-8": prefix not a number from 0 to 32)"},
      {"10.0.0.0/8x", R"("10.0.0.0/8x": prefix not a number from 0 to 32)"},
      {"10.0.0.0/99999999999999999999",
       R"("10.0.0.0/99999999999999999999": prefix not a number from 0 to 32)"},
      {"::ffff:10.0.0.0/64", R"("::ffff:10.0.0.0/64": prefix not a number from 96 to 128)"},
      {"192.168.1.5/24", R"("192.168.1.5/24": bits set beyond the prefix)"},
      {"2001:db8::1/64", R"("2001:db8::1/64": bits set beyond the prefix)"},
      {"fe80::1%lo", R"("fe80::1%lo": not an IP address)"},
      {"[::1]", R"("[::1]": not an IP address)"},
      {"127.0.0.1:80", R"("127.0.0.1:80": not an IP address)"},
      {"1.2.3.4 5.6.7.8", R"("1.2.3.4 5.6.7.8": not an IP address)"},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", R"("1": not an IP address)"},
      {"::1,::2,::3,::4,::5,::6,::7,::8,::9,::10,::11,::12,::13,::14,::15,::16,::17",
       R"("::17": more than 16 items)"},
  };
  for (const auto& [setting, error] : cases) {
    const auto parsed = http::parseTrustedProxies(setting);
    ASSERT_FALSE(parsed.ok()) << setting;
    EXPECT_EQ(parsed.error().text(), error) << setting;
  }
  // Builds ::1 to ::16, one item fewer than the refused list above, which pins the limit at
  // exactly 16.
  std::string sixteen = "::1";
  for (int item = 2; item <= 16; ++item) {
    sixteen += ",::" + std::to_string(item);
  }
  EXPECT_TRUE(http::parseTrustedProxies(sixteen).ok());
}

}  // namespace
