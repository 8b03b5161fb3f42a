/*
 * Checks the bytes of built packets without a network: address texts are parsed first, and the
 * packets are compared with a table or with the packet of a six-octet address.
 */
#include "wake/magic_packet.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace lupre;

namespace {

registry::MACAddress parsed(const std::string& text) {
  // value() needs a successful parse, so pass only valid address texts.
  return registry::parseMACAddress(text).value();
}

TEST(BuildMagicPacket, SixteenCopiesOfTheFirstSixOctetsAfterSixBytesFF) {
  const wake::MagicPacket packet = wake::buildMagicPacket(parsed("00:11:22:AA:bb:Cc"));
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(packet[i], 0xFF) << i;
  }
  const std::uint8_t address[] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  // The index starts again with each copy: 6 and 12 both read 0x00, and 17 reads 0xCC.
  for (std::size_t i = 6; i < packet.size(); ++i) {
    EXPECT_EQ(packet[i], address[(i - 6) % 6]) << i;
  }
}

TEST(BuildMagicPacket, LongerAddressesGiveThePacketOfTheirFirstSixOctets) {
  const wake::MagicPacket expected = wake::buildMagicPacket(parsed("00:11:22:33:44:55"));
  const std::string longer[] = {
      "00:11:22:33:44:55:66:77",
      "0011.2233.4455.6677",
      "00-11-22-33-44-55-66-77-88-99-aa-bb-cc-dd-ee-ff-10-11-12-13",
      "0011.2233.4455.6677.8899.aabb.ccdd.eeff.1011.1213",
  };
  for (const auto& text : longer) {
    EXPECT_EQ(wake::buildMagicPacket(parsed(text)), expected) << text;
  }
}

}  // namespace
