// sendMagicPacket to several targets, inside a private network namespace with two subnets
// besides the one that carries the default route: each target's datagram is caught by a socket
// bound to that target's own address and port.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "support/network_namespace.hpp"
#include "wake/expected_packet.hpp"
#include "wake/send.hpp"
#include "wake/wake_targets.hpp"

using namespace lupre;

namespace {

using testing_support::DatagramCapture;

const bool privateNetwork = testing_support::usePrivateNetwork();

const std::string packet55 = magicPacketFor(std::string("\x00\x11\x22\x33\x44\x55", 6));

wake::WakeTargets targetsOf(const std::string& text) {
  base::Result<wake::WakeTargets> parsed = wake::parseWakeTargets(text);
  if (!parsed.ok()) {
    throw std::invalid_argument(parsed.error().text());
  }
  return std::move(parsed).value();
}

class SendToTargets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::addPrivateSubnet("lupre2", "198.51.100.1/24");
    testing_support::addPrivateSubnet("lupre4", "203.0.113.1/24");
  }

  DatagramCapture first{9, "198.51.100.255"};
  DatagramCapture second{7, "203.0.113.255"};
  DatagramCapture limited{9, "255.255.255.255"};
};

TEST_F(SendToTargets, EachTargetGetsOneDatagramFromItsOwnNetwork) {
  // The limited broadcast comes last: it must leave through the default route's network, not
  // through the one that the directed broadcast before it used.
  const wake::WakeTargets targets = targetsOf("198.51.100.255, 203.0.113.255:7, 255.255.255.255");
  const base::Status sent = wake::sendMagicPacket("00:11:22:33:44:55", targets);
  ASSERT_TRUE(sent.ok()) << sent.error().text();
  const std::pair<DatagramCapture*, std::string> expected[] = {
      {&first, "198.51.100.1"},
      {&second, "203.0.113.1"},
      {&limited, testing_support::privateAddress}};
  for (const auto& [capture, source] : expected) {
    const auto datagram = capture->receive();
    ASSERT_TRUE(datagram) << source;
    EXPECT_EQ(datagram->bytes, packet55) << source;
    EXPECT_EQ(datagram->source, source);
  }
  // One each: a second wake's datagrams are the next ones every capture sees.
  ASSERT_TRUE(wake::sendMagicPacket("0a:0b:0c:0d:0e:0f", targets).ok());
  const std::string marker = magicPacketFor("\x0a\x0b\x0c\x0d\x0e\x0f");
  for (DatagramCapture* capture : {&first, &second, &limited}) {
    EXPECT_EQ(capture->next(), marker);
  }
}

TEST_F(SendToTargets, AFailingTargetIsNamedAndTheOthersStillGetTheirs) {
  const testing_support::WithoutDefaultRoute noRoute;
  // Without a default route, 100.64.0.0/10 is reached by nothing.
  const base::Status sent = wake::sendMagicPacket(
      "00:11:22:33:44:55",
      targetsOf("198.51.100.255, 100.64.0.255, 203.0.113.255:7, 100.64.0.254:7"));
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text(),
            "dial udp: dial udp 100.64.0.255:9: connect: network is unreachable");
  EXPECT_EQ(first.next(), packet55);
  EXPECT_EQ(second.next(), packet55);
}

TEST_F(SendToTargets, AnInvalidMACTextSendsToNoTarget) {
  const wake::WakeTargets targets = targetsOf("198.51.100.255, 203.0.113.255:7");
  const base::Status sent = wake::sendMagicPacket("zz", targets);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text(), R"(invalid MAC address "zz": address zz: invalid MAC address)");
  ASSERT_TRUE(wake::sendMagicPacket("00:11:22:33:44:55", targets).ok());
  EXPECT_EQ(first.next(), packet55);
  EXPECT_EQ(second.next(), packet55);
}

}  // namespace
