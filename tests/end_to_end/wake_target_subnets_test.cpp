// The service binary with LUPRE_WAKE_TARGETS, inside a private network namespace that it
// inherits, with two subnets besides the one of the default route: 198.51.100.0/24 and
// 203.0.113.0/24. Each target's datagrams are caught by a socket bound to that target's address
// and port, so a datagram counts only for the target that it was sent to.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/client.hpp"
#include "support/network_namespace.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"
#include "wake/expected_packet.hpp"
#include "wake/failed_wake.hpp"

namespace {

using namespace testing_support;

const bool privateNetwork = usePrivateNetwork();

const std::string packetLab = magicPacketFor("\xAA\xBB\xCC\xDD\xEE\x66");
const std::string packetOffice = magicPacketFor(std::string("\x00\x11\x22\x33\x44\x55", 6));
const std::string packetPrint = magicPacketFor(std::string("\x00\x11\x22\x33\x44\x77", 6));
const std::string bothSubnets = "198.51.100.255, 203.0.113.255:7";

// SetUp only writes the machine list. Each test picks its targets and calls start() itself,
// because the setting goes to the process in its environment and cannot change once it runs.
class WakeTargetsService : public ::testing::Test {
 protected:
  // Runs once, before the first fixture object exists: the captures are members bound to these
  // subnets' broadcast addresses, so the subnets must come first.
  static void SetUpTestSuite() {
    addPrivateSubnet("lupre2", "198.51.100.1/24");
    addPrivateSubnet("lupre4", "203.0.113.1/24");
  }

  void SetUp() override {
    // One address in each of three notations, and Office PC ahead of Lab, so that the sorted order
    // seen in /wakeall differs from the file's.
    writeFile(work / "machines.json",
              R"({"Office PC":"00:11:22:33:44:55","Lab":"aa-bb-cc-dd-ee-66",)"
              R"("Print":"0011.2233.4477"})");
  }

  void TearDown() override {
    // Null when a test never called start(), as with the faulty lists, which run service objects
    // of their own.
    if (service) {
      EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors();
    }
  }

  // Starts the service with LUPRE_WAKE_TARGETS set to `targets` (left out when empty) and
  // logs in.
  void start(const std::string& targets) {
    ServiceSettings settings;
    if (!targets.empty()) {
      settings.environment["LUPRE_WAKE_TARGETS"] = targets;
    }
    // The new service is built before the pointer lets go of an old one, so a test that starts
    // twice must stop and reset the first.
    service = std::make_unique<RunningService>(work.path(), settings);
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
    ASSERT_EQ(service->logIn().status, 303);
  }

  Reply send(const std::string& method, const std::string& path) const {
    FetchOptions options;
    options.method = method;
    options.headers = {service->cookieHeader()};
    return fetch(service->url(path), options);
  }

  // Wakes "Lab" and checks that its packet is what each capture sees next: nothing else had
  // gone out before it that the test did not expect.
  void expectNothingElseSent(const std::vector<DatagramCapture*>& captures) const {
    // Call it once the expected packets have been read, and only with captures whose targets are
    // configured: one that Lab's wake does not reach would have nothing to return. A stray packet
    // would be read first and differ from Lab's.
    ASSERT_EQ(send("GET", "/wake/Lab").status, 200);
    for (DatagramCapture* capture : captures) {
      EXPECT_EQ(capture->next(), packetLab);
    }
  }

  // Each pair of port and address must agree with the target lists in the tests. The sockets are
  // new for each test, so nothing left unread in one test shows up in the next.
  DatagramCapture first{9, "198.51.100.255"};
  DatagramCapture second{7, "203.0.113.255"};
  DatagramCapture limited{9, "255.255.255.255"};
  TempDir work;
  std::unique_ptr<RunningService> service;
};

TEST_F(WakeTargetsService, OneWakeReachesEachSubnetOnItsPort) {
  // The limited broadcast last: it must still leave through the default route's network.
  start(bothSubnets + ", 255.255.255.255");
  const std::string errors = service->errors();
  // The log shows the list as it was understood: in the order given, with port 9 filled in where
  // an item named none.
  EXPECT_NE(errors.find(" wake targets: 198.51.100.255:9, 203.0.113.255:7, 255.255.255.255:9\n"),
            std::string::npos)
      << errors;
  EXPECT_LT(errors.find(" wake targets: "), errors.find(" WoL server listening on :")) << errors;

  const Reply woken = send("POST", "/wake/Office%20PC");
  EXPECT_EQ(woken.status, 200);
  EXPECT_EQ(woken.body, R"({"host":"Office PC","status":"ok"})"
                        "\n");
  // Each datagram must carry the sender's address in the network it was sent to; a single socket
  // bound to one address for all three targets would fail two of the rows.
  const std::pair<DatagramCapture*, std::string> expected[] = {
      {&first, "198.51.100.1"}, {&second, "203.0.113.1"}, {&limited, privateAddress}};
  for (const auto& [capture, source] : expected) {
    const auto datagram = capture->receive();
    // Must be fatal: the lines below dereference the optional, which is empty if nothing came.
    ASSERT_TRUE(datagram) << source;
    EXPECT_EQ(datagram->bytes, packetOffice) << source;
    EXPECT_EQ(datagram->source, source);
  }
  expectNothingElseSent({&first, &second, &limited});
}

TEST_F(WakeTargetsService, WithoutTheSettingOnlyTheLimitedBroadcastIsSent) {
  // start() leaves the variable out for the empty value. Naming the limited broadcast explicitly
  // must behave the same, down to logging no target list.
  for (const std::string value : {"", "255.255.255.255:9"}) {
    start(value);
    EXPECT_EQ(service->errors().find("wake targets"), std::string::npos) << service->errors();
    ASSERT_EQ(send("GET", "/wake/Office%20PC").status, 200);
    EXPECT_EQ(limited.next(), packetOffice);
    expectNothingElseSent({&limited});
    ASSERT_EQ(service->stop(SIGTERM), 0) << service->errors();
    // Dropped before the next start(), which would otherwise build a second service while this one
    // is still held.
    service.reset();
  }
  // The subnets' captures saw nothing of it: their next datagram is this wake's.
  start(bothSubnets);
  // Both sockets have been open since before the loop, so a datagram sent to a subnet during it
  // would still be waiting ahead of Lab's.
  expectNothingElseSent({&first, &second});
}

// Three machines and two targets make six datagrams, three per capture, yet each machine has one
// entry in the answer and one console line.
TEST_F(WakeTargetsService, WakeAllSendsEveryMachineToEveryTarget) {
  start(bothSubnets);
  const Reply all = send("GET", "/wakeall");
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(all.body, R"([{"PCName":"Lab","MAC":"aa-bb-cc-dd-ee-66","Status":"OK"},)"
                      R"({"PCName":"Office PC","MAC":"00:11:22:33:44:55","Status":"OK"},)"
                      R"({"PCName":"Print","MAC":"0011.2233.4477","Status":"OK"}])"
                      "\n");
  EXPECT_EQ(service->output(),
            "{Lab aa-bb-cc-dd-ee-66 OK}\n"
            "{Office PC 00:11:22:33:44:55 OK}\n"
            "{Print 0011.2233.4477 OK}\n");
  // Per target the packets keep the listing order: Lab, Office PC, Print.
  for (DatagramCapture* capture : {&first, &second}) {
    EXPECT_EQ(capture->next(), packetLab);
    EXPECT_EQ(capture->next(), packetOffice);
    EXPECT_EQ(capture->next(), packetPrint);
  }
  expectNothingElseSent({&first, &second});
}

TEST_F(WakeTargetsService, ATargetWithoutRouteFailsTheWakeButNotTheOtherTargets) {
  // Without the default route nothing leads to 100.64.0.0/10; the subnets stay reachable.
  start("198.51.100.255, 100.64.0.255, 203.0.113.255:7");
  const std::string unreachable =
      "dial udp: dial udp 100.64.0.255:9: connect: network is unreachable";
  {
    // The inner block bounds the outage: its end destroys noRoute, and the wake after it needs the
    // route back.
    const WithoutDefaultRoute noRoute;
    const Reply one = send("POST", "/wake/Office%20PC");
    expectFailedWake(one, service->errors(), "Office PC", unreachable);
    EXPECT_EQ(first.next(), packetOffice);
    EXPECT_EQ(second.next(), packetOffice);

    const Reply all = send("GET", "/wakeall");
    EXPECT_EQ(all.status, 200);
    // One failed target is enough to give a machine the error as its Status, even though both
    // subnets received its packet, as the captures show below.
    EXPECT_EQ(all.body, R"([{"PCName":"Lab","MAC":"aa-bb-cc-dd-ee-66","Status":")" + unreachable +
                            R"("},{"PCName":"Office PC","MAC":"00:11:22:33:44:55","Status":")" +
                            unreachable +
                            R"("},{"PCName":"Print","MAC":"0011.2233.4477","Status":")" +
                            unreachable + "\"}]\n");
    EXPECT_EQ(service->output(), "{Lab aa-bb-cc-dd-ee-66 " + unreachable +
                                     "}\n"
                                     "{Office PC 00:11:22:33:44:55 " +
                                     unreachable +
                                     "}\n"
                                     "{Print 0011.2233.4477 " +
                                     unreachable + "}\n");
    for (DatagramCapture* capture : {&first, &second}) {
      EXPECT_EQ(capture->next(), packetLab);
      EXPECT_EQ(capture->next(), packetOffice);
      EXPECT_EQ(capture->next(), packetPrint);
    }
  }
  // The same process with the same three targets succeeds again, so a failed send leaves nothing
  // behind that blocks later wakes.
  EXPECT_EQ(send("GET", "/wake/Lab").status, 200);
  EXPECT_EQ(first.next(), packetLab);
  EXPECT_EQ(second.next(), packetLab);
}

TEST_F(WakeTargetsService, AFaultyListEndsTheStartBeforeAnythingListens) {
  const std::pair<std::string, std::string> cases[] = {
      {"192.168.1.255, 192.168.20", R"(LUPRE_WAKE_TARGETS: "192.168.20": not an IPv4 address)"},
      {"192.168.1.255:70000",
       R"(LUPRE_WAKE_TARGETS: "192.168.1.255:70000": port not a number from 1 to 65535)"},
      {"192.168.1.255,", R"(LUPRE_WAKE_TARGETS: "": empty item)"},
  };
  for (const auto& [value, message] : cases) {
    ServiceSettings settings;
    settings.environment["LUPRE_WAKE_TARGETS"] = value;
    // A local object rather than the fixture's: this process ends by itself with status 1, so
    // TearDown must not stop it and expect 0.
    RunningService faulty(work.path(), settings);
    EXPECT_EQ(faulty.waitForExit(), 1) << value << ": " << faulty.errors();
    const std::string errors = faulty.errors();
    EXPECT_NE(errors.find(" " + message + "\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("WoL server listening"), std::string::npos) << errors;
  }
}

}  // namespace
