/*
 * Parses an address written in mixed case and checks every byte of the packet built from it: after
 * the 0xFF bytes, index 6 is 0x00, index 11 is 0xCC and index 12 is 0x00 again.
 */
#include "wake/magic_packet.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace lupre;

namespace {

registry::MACAddress parsed(const std::string& text) {
  return registry::parseMACAddress(text).value();
}

TEST(BuildMagicPacket, SixteenCopiesOfTheFirstSixOctetsAfterSixBytesFF) {
  const wake::MagicPacket packet = wake::buildMagicPacket(parsed("00:11:22:AA:bb:Cc"));
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(packet[i], 0xFF) << i;
  }
  const std::uint8_t address[] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  for (std::size_t i = 6; i < packet.size(); ++i) {
    EXPECT_EQ(packet[i], address[(i - 6) % 6]) << i;
  }
}

}  // namespace
