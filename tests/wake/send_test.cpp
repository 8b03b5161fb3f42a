#include "wake/send.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "registry/mac_address.hpp"
#include "support/network_namespace.hpp"
#include "wake/expected_packet.hpp"

using namespace lupre;

namespace {

const bool privateNetwork = testing_support::usePrivateNetwork();

// The magic packet written out by hand: six bytes 0xFF and sixteen copies of the address.
const std::string markerText = "0a:0b:0c:0d:0e:0f";
const std::string markerPacket = magicPacketFor("\x0a\x0b\x0c\x0d\x0e\x0f");

// Sends the marker and checks that it is the next datagram: nothing else went out before it.
void expectNothingElseSent(testing_support::DatagramCapture& capture) {
  ASSERT_TRUE(wake::sendMagicPacket(markerText).ok());
  EXPECT_EQ(capture.next(), markerPacket);
}

TEST(SendMagicPacket, BroadcastsOneDatagramWithTheAddressSixteenTimes) {
  testing_support::DatagramCapture capture;
  const std::string expected = magicPacketFor(std::string("\x00\x11\x22\xAA\xBB\xCC", 6));
  for (const char* text : {"00:11:22:AA:bb:Cc", "00-11-22-aa-BB-cc", "0011.22aa.bbcc"}) {
    const base::Status sent = wake::sendMagicPacket(text);
    ASSERT_TRUE(sent.ok()) << text << ": " << sent.error().text();
    EXPECT_EQ(capture.next(), expected) << text;
  }
  expectNothingElseSent(capture);
}

// Cut to six octets, a longer address would wake another machine: nothing goes out, and the
// error says why.
TEST(SendMagicPacket, AddressesOf8Or20OctetsSendNothingAndSayWhy) {
  testing_support::DatagramCapture capture;
  const std::pair<std::string, int> cases[] = {
      {"00:11:22:aa:bb:cc:dd:ee", 8},
      {"0011.22aa.bbcc.ddee", 8},
      {"00-11-22-aa-bb-cc-01-02-03-04-05-06-07-08-09-10-11-12-13-14", 20},
      {"0011.22aa.bbcc.0102.0304.0506.0708.0910.1112.1314", 20},
  };
  for (const auto& [text, octets] : cases) {
    const base::Status sent = wake::sendMagicPacket(text);
    ASSERT_FALSE(sent.ok()) << text;
    EXPECT_EQ(sent.error().text(), "cannot wake \"" + text + "\": it has " +
                                       std::to_string(octets) +
                                       " octets; only 6-octet MAC addresses can be woken");
    EXPECT_TRUE(wake::hasOtherThanSixOctets(text));
  }
  EXPECT_FALSE(wake::hasOtherThanSixOctets("00:11:22:aa:bb:cc"));
  EXPECT_FALSE(wake::hasOtherThanSixOctets("zz"));
  expectNothingElseSent(capture);
}

TEST(SendMagicPacket, InvalidTextIsReportedQuotedAndSendsNothing) {
  testing_support::DatagramCapture capture;
  // Only the quoted copy of the text is escaped: a line feed shows there as \n and the byte 0xFF
  // as \xff, while the copy after "address" stays raw. The empty text has no "address" part at
  // all.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"(invalid MAC address "": invalid MAC address)"},
      {"gg:11:22:33:44:55",
       R"(invalid MAC address "gg:11:22:33:44:55": address gg:11:22:33:44:55: invalid MAC address)"},
      {" 00:11:22:33:44:55",
       R"(invalid MAC address " 00:11:22:33:44:55": address  00:11:22:33:44:55: invalid MAC address)"},
      {"pc\"1\n\xff",
       "invalid MAC address \"pc\\\"1\\n\\xff\": address pc\"1\n\xff: invalid MAC address"},
  };
  for (const auto& [text, message] : cases) {
    const base::Status sent = wake::sendMagicPacket(text);
    ASSERT_FALSE(sent.ok()) << text;
    EXPECT_EQ(sent.error().text(), message);
    // Stops the test on a missing cause, which the next line would dereference.
    ASSERT_NE(sent.error().cause(), nullptr);
    EXPECT_EQ(sent.error().cause()->text(), registry::parseMACAddress(text).error().text());
  }
  expectNothingElseSent(capture);
}

TEST(SendMagicPacket, UnreachableBroadcastFailsToDial) {
  testing_support::DatagramCapture capture;
  {
    const testing_support::WithoutDefaultRoute noRoute;
    const base::Status sent = wake::sendMagicPacket("00:11:22:33:44:55");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().text(),
              "dial udp: dial udp 255.255.255.255:9: connect: network is unreachable");
  }
  expectNothingElseSent(capture);
}

TEST(SendMagicPacket, SocketThatCannotBeMadeFailsToDialAndLeaksNothing) {
  testing_support::DatagramCapture capture;
  // The sanitizers' runtime needs descriptors of its own the first time it checks a type that
  // the error's formatting uses; a failure formatted beforehand spares it that.
  {
    const testing_support::WithoutDefaultRoute noRoute;
    ASSERT_FALSE(wake::sendMagicPacket("00:11:22:33:44:55").ok());
  }
  // The lowest free descriptor becomes the limit, so that no new one can be made.
  const int lowestFree = ::dup(0);
  // dup returns the lowest unused number. If that is 7, a limit of 7 allows only 0 to 6, which are
  // all in use, so the next socket call fails.
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // Only the soft limit in the copy changes. The hard limit stays, so the process may raise the
  // soft one again.
  rlimit tight = original;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const base::Status sent = wake::sendMagicPacket("00:11:22:33:44:55");
  // Restored before the result is checked, because a failed assertion would return and leave the
  // tight limit for the tests that follow.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text(),
            "dial udp: dial udp 255.255.255.255:9: socket: too many open files");
  expectNothingElseSent(capture);
}

TEST(SendMagicPacket, ClosesItsSocketOnEveryPath) {
  // Closing the duplicate at once yields the number of the lowest free descriptor without keeping
  // it in use.
  const int before = ::dup(0);
  ::close(before);
  {
    testing_support::DatagramCapture capture;
    ASSERT_TRUE(wake::sendMagicPacket("00:11:22:33:44:55").ok());
    ASSERT_TRUE(capture.next());
    const testing_support::WithoutDefaultRoute noRoute;
    ASSERT_FALSE(wake::sendMagicPacket("00:11:22:33:44:55").ok());
  }
  const int after = ::dup(0);
  ::close(after);
  EXPECT_EQ(after, before);
}

}  // namespace
