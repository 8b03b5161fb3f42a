/*
 * Pins down how the text of a wake target list becomes addresses and ports, and how targets are
 * written back as text. The parsing tests run tables of inputs through parseWakeTargets and
 * compare either the whole list, order and duplicates included, or the exact error message. The
 * expected addresses are built as numbers by a local helper, so they do not depend on the parser
 * under test.
 */
#include "wake/wake_targets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lupre;

namespace {

// Puts the first part in the highest byte: address(192, 168, 1, 255) is 0xC0A801FF. Nothing is
// masked, so each part must be at most 255 or it would spill into its neighbour.
constexpr std::uint32_t address(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t d) {
  return a << 24U | b << 16U | c << 8U | d;
}

TEST(ParseWakeTargets, ReadsAddressesPortsAndBlanksInOrder) {
  const base::DatagramTarget limited{address(255, 255, 255, 255), 9};
  const base::DatagramTarget home{address(192, 168, 1, 255), 9};
  const base::DatagramTarget office{address(192, 168, 20, 255), 7};
  // Empty text yields the limited broadcast, and an item without a port gets 9. Leading zeros are
  // accepted in a port, so 00009 is 9, but not in an address, where 01 is refused below.
  const std::pair<std::string, wake::WakeTargets> cases[] = {
      {"", {limited}},
      {"255.255.255.255", {limited}},
      {"192.168.1.255", {home}},
      {"192.168.1.255:9", {home}},
      {"192.168.1.255, 192.168.20.255:7", {home, office}},
      {" \t192.168.1.255 ,192.168.20.255:7 ", {home, office}},
      {"192.168.20.255:7,192.168.1.255", {office, home}},
      // Duplicates are the operator's business: each is sent, in its place.
      {"192.168.1.255,192.168.20.255:7,192.168.1.255", {home, office, home}},
      {"10.0.0.7:1", {{address(10, 0, 0, 7), 1}}},
      {"0.0.0.0:65535", {{0, 65535}}},
      {"1.2.3.4:00009", {{address(1, 2, 3, 4), 9}}},
  };
  for (const auto& [text, expected] : cases) {
    const base::Result<wake::WakeTargets> parsed = wake::parseWakeTargets(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().text();
    EXPECT_EQ(parsed.value(), expected) << text;
  }
}

TEST(ParseWakeTargets, TakesSixteenTargetsAndNoMore) {
  std::string sixteen = "10.0.0.1";
  for (int i = 2; i <= 16; ++i) {
    sixteen += ",10.0.0." + std::to_string(i);
  }
  const base::Result<wake::WakeTargets> parsed = wake::parseWakeTargets(sixteen);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  // One item to begin with and fifteen from the loop fill the list exactly to its limit.
  ASSERT_EQ(parsed.value().size(), wake::maxWakeTargets);
  EXPECT_EQ(parsed.value().back(), (base::DatagramTarget{address(10, 0, 0, 16), 9}));

  // The seventeenth item is valid in itself, so only the count can refuse it. The message quotes
  // it without the blank before it but with its port.
  const base::Result<wake::WakeTargets> tooMany = wake::parseWakeTargets(sixteen + ", 10.0.0.17:7");
  ASSERT_FALSE(tooMany.ok());
  EXPECT_EQ(tooMany.error().text(), R"("10.0.0.17:7": more than 16 targets)");
}

TEST(ParseWakeTargets, NamesTheFirstFaultyItem) {
  const std::pair<std::string, std::string> cases[] = {
      // Not an IPv4 address.
      {"192.168.1", R"("192.168.1": not an IPv4 address)"},
      {"192.168.1.256", R"("192.168.1.256": not an IPv4 address)"},
      {"192.168.01.255", R"("192.168.01.255": not an IPv4 address)"},
      {"0x7f.0.0.1", R"("0x7f.0.0.1": not an IPv4 address)"},
      {"broadcast", R"("broadcast": not an IPv4 address)"},
      {"::1", R"("::1": not an IPv4 address)"},
      {"[::1]:9", R"("[::1]:9": not an IPv4 address)"},
      {"192.168.1.255 :7", R"("192.168.1.255 :7": not an IPv4 address)"},
      {"192.168.1.255;192.168.20.255", R"("192.168.1.255;192.168.20.255": not an IPv4 address)"},
      // A port out of range or not a number.
      {"192.168.1.255:0", R"("192.168.1.255:0": port not a number from 1 to 65535)"},
      {"192.168.1.255:65536", R"("192.168.1.255:65536": port not a number from 1 to 65535)"},
      {"192.168.1.255:99999999999",
       R"("192.168.1.255:99999999999": port not a number from 1 to 65535)"},
      {"192.168.1.255:", R"("192.168.1.255:": port not a number from 1 to 65535)"},
      {"192.168.1.255:discard", R"("192.168.1.255:discard": port not a number from 1 to 65535)"},
      {"192.168.1.255:+7", R"("192.168.1.255:+7": port not a number from 1 to 65535)"},
      {"192.168.1.255:-7", R"("192.168.1.255:-7": port not a number from 1 to 65535)"},
      {"192.168.1.255: 7", R"("192.168.1.255: 7": port not a number from 1 to 65535)"},
      {"192.168.1.255:7:8", R"("192.168.1.255:7:8": port not a number from 1 to 65535)"},
      // Empty items, blank ones included.
      {" ", R"("": empty item)"},
      {",", R"("": empty item)"},
      {"192.168.1.255,", R"("": empty item)"},
      {",192.168.1.255", R"("": empty item)"},
      {"192.168.1.255, ,192.168.20.255", R"("": empty item)"},
      // The first fault is the one named, and control bytes are shown escaped.
      {"192.168.1.255,bad,192.168.1.256", R"("bad": not an IPv4 address)"},
      {"192.168.1.255\x01", R"("192.168.1.255\x01": not an IPv4 address)"},
  };
  for (const auto& [text, message] : cases) {
    const base::Result<wake::WakeTargets> parsed = wake::parseWakeTargets(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().text(), message) << text;
  }
}

// The port is written even when it is the default 9, and items are joined by a comma and a blank,
// a form that the parser also reads.
TEST(DescribeWakeTargets, WritesEachAsAddressAndPort) {
  EXPECT_EQ(wake::describeWakeTargets(wake::defaultWakeTargets()), "255.255.255.255:9");
  const wake::WakeTargets targets = {{address(192, 168, 1, 255), 9}, {address(10, 0, 0, 1), 65535}};
  EXPECT_EQ(wake::describeWakeTargets(targets), "192.168.1.255:9, 10.0.0.1:65535");
  EXPECT_EQ(wake::describeWakeTarget({0, 7}), "0.0.0.0:7");
}

}  // namespace
