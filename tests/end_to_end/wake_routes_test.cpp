// The wake routes of the real service binary, logged in as a user would be, inside a private
// network namespace that the service inherits: the datagrams it broadcasts are caught on
// 0.0.0.0:9, and its console output is read back.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/client.hpp"
#include "support/network_namespace.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"
#include "support/transport.hpp"
#include "wake/expected_packet.hpp"
#include "wake/failed_wake.hpp"

namespace {

using namespace testing_support;

// Runs while namespace-scope objects are initialised, ahead of the fixtures: the capture socket
// and the service process they create must already find themselves in the private network.
const bool privateNetwork = usePrivateNetwork();

// The length is spelled out because the first octet is zero: built from the bare literal, the
// string would end there and hold nothing. The next address has no zero octet and needs no length.
const std::string packet55 = magicPacketFor(std::string("\x00\x11\x22\x33\x44\x55", 6));
const std::string packet66 = magicPacketFor("\xAA\xBB\xCC\xDD\xEE\x66");
const std::string unreachable =
    "dial udp: dial udp 255.255.255.255:9: connect: network is unreachable";

using testing_support::Transport;

// Cut to six octets, these would be the packet of 01:02:03:04:05:06, which no other machine
// here has.
const std::string eightOctets = "01:02:03:04:05:06:07:08";
// Ten groups of four hex digits, two octets each, give the 20 octets that the refusal must count.
const std::string twentyOctets = "0102.0304.0506.0708.090a.0b0c.0d0e.0f10.1112.1314";
const std::string onlySix = "only 6-octet MAC addresses can be woken";

// Each test runs once per transport, with a service process, folder and capture socket of its own.
// SetUp logs in, and send() relies on that session.
class WakeService : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    // Names and addresses are chosen for their edge cases: a space, characters that need escaping
    // in a URL and in JSON, an address that does not parse, and two that parse but are too long.
    // They are not in sorted order, so the sorted listing below cannot come from the file's order.
    writeFile(work / "machines.json",
              R"({"Office PC":"00:11:22:33:44:55","bad":"zz","<a>&b":"aa-bb-cc-dd-ee-66",)"
              R"("eight":")" +
                  eightOctets + R"(","twenty":")" + twentyOctets + R"("})");
    service = std::make_unique<RunningService>(
        work.path(), ServiceSettings{.tls = GetParam().tls, .password = "wake pass"});
    // A fatal failure here keeps the test body from running; TearDown still runs, and can, because
    // service is already set.
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
    const Reply login = service->logIn();
    ASSERT_EQ(login.status, 303) << login.body;
  }

  // The exit status is part of every test: a service that crashed or ended with an error fails
  // here even if its answers were right.
  void TearDown() override { EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors(); }

  FetchOptions transport() const {
    FetchOptions options;
    options.http2 = GetParam().http2;
    return options;
  }

  Reply send(const std::string& method, const std::string& path,
             std::vector<std::string> headers = {}) const {
    FetchOptions options = transport();
    options.method = method;
    options.headers = std::move(headers);
    // The parameter is taken by value so that the session cookie can join the caller's own
    // headers.
    options.headers.push_back(service->cookieHeader());
    return fetch(service->url(path), options);
  }

  // Members are built in this order and destroyed in reverse. The capture is therefore open before
  // SetUp starts the service, and the service object goes before the folder it works in.
  DatagramCapture capture;
  TempDir work;
  std::unique_ptr<RunningService> service;
};

// The capture hands out datagrams in order of arrival, so each wake's packet is read before the
// next step; one left unread would be taken for a later wake's.
TEST_P(WakeService, WakesOneMachineAndEveryMachine) {
  const Reply html = send("POST", "/wake/Office%20PC", {"Accept: text/html"});
  EXPECT_EQ(html.status, 303);
  EXPECT_EQ(html.header("Location"), "/manage");
  EXPECT_EQ(capture.next(), packet55);

  const Reply json = send("GET", "/wake/%3Ca%3E%26b");
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.header("Content-Type"), "application/json");
  EXPECT_EQ(json.body, R"({"host":"\u003ca\u003e\u0026b","status":"ok"})"
                       "\n");
  EXPECT_EQ(capture.next(), packet66);

  const Reply all = send("GET", "/wakeall");
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(all.header("Content-Type"), "text/plain; charset=utf-8");
  const std::string invalid = R"(invalid MAC address "zz": address zz: invalid MAC address)";
  const std::string eightRefused =
      "cannot wake \"" + eightOctets + "\": it has 8 octets; " + onlySix;
  const std::string twentyRefused =
      "cannot wake \"" + twentyOctets + "\": it has 20 octets; " + onlySix;
  // Entries are sorted by the bytes of the name: '<' before 'O' before the lower-case names. The
  // refusals are written out again here because JSON escapes their quotes, while the console and
  // the log show them bare.
  EXPECT_EQ(all.body,
            R"([{"PCName":"\u003ca\u003e\u0026b","MAC":"aa-bb-cc-dd-ee-66","Status":"OK"},)"
            R"({"PCName":"Office PC","MAC":"00:11:22:33:44:55","Status":"OK"},)"
            R"({"PCName":"bad","MAC":"zz","Status":"invalid MAC address \"zz\": )"
            R"(address zz: invalid MAC address"},)"
            R"({"PCName":"eight","MAC":")" +
                eightOctets + R"(","Status":"cannot wake \")" + eightOctets +
                R"(\": it has 8 octets; )" + onlySix +
                R"("},)"
                R"({"PCName":"twenty","MAC":")" +
                twentyOctets + R"(","Status":"cannot wake \")" + twentyOctets +
                R"(\": it has 20 octets; )" + onlySix +
                R"("}])"
                "\n");
  // Compared as a whole, not searched, so one extra or missing line fails.
  EXPECT_EQ(service->output(),
            "{<a>&b aa-bb-cc-dd-ee-66 OK}\n"
            "{Office PC 00:11:22:33:44:55 OK}\n"
            "{bad zz " +
                invalid + "}\n{eight " + eightOctets + " " + eightRefused + "}\n{twenty " +
                twentyOctets + " " + twentyRefused + "}\n");
  // Two of the five machines can be woken, and their packets leave in listing order: <a>&b first,
  // then Office PC.
  EXPECT_EQ(capture.next(), packet66);
  EXPECT_EQ(capture.next(), packet55);

  // An address that does not parse gets only the general message in the answer; the cause goes to
  // the error output. The over-long addresses below have their reason in the answer too.
  const Reply failed = send("PUT", "/wake/bad");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "failed to wake device\n");
  EXPECT_NE(service->errors().find(" failed to wake bad: " + invalid + "\n"), std::string::npos)
      << service->errors();

  // Stored and listed as they are, but no packet wakes them: nothing goes out.
  const Reply list = send("GET", "/list");
  EXPECT_NE(list.body.find(R"("eight":")" + eightOctets + R"(")"), std::string::npos) << list.body;
  EXPECT_NE(list.body.find(R"("twenty":")" + twentyOctets + R"(")"), std::string::npos)
      << list.body;
  for (const auto& [name, refused] :
       {std::pair{"eight", eightRefused}, std::pair{"twenty", twentyRefused}}) {
    const Reply longOne = send("POST", std::string("/wake/") + name, {"Accept: text/html"});
    EXPECT_EQ(longOne.status, 500) << name;
    EXPECT_EQ(longOne.body, "failed to wake device: " + onlySix + "\n") << name;
    EXPECT_NE(
        service->errors().find(std::string(" failed to wake ") + name + ": " + refused + "\n"),
        std::string::npos)
        << service->errors();
  }
  // A machine that can be woken serves as the marker: a packet sent for bad, eight or twenty would
  // be queued ahead of this one and be read in its place.
  EXPECT_EQ(send("GET", "/wake/%3Ca%3E%26b").status, 200);
  EXPECT_EQ(capture.next(), packet66) << "nothing went out before it";

  // Machine names match by case: "office pc" is not "Office PC".
  const Reply unknown = send("GET", "/wake/office%20pc");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "unknown machine\n");
}

TEST_P(WakeService, UnreachableBroadcastIsReportedNotSent) {
  // Lives to the end of the test body, so both wakes run without the route. The service was
  // started and logged in before it, in SetUp.
  const WithoutDefaultRoute noRoute;
  const Reply one = send("POST", "/wake/Office%20PC");
  expectFailedWake(one, service->errors(), "Office PC", unreachable);

  // The request as a whole still succeeds with 200; the failure shows only in the machine's own
  // Status.
  const Reply all = send("GET", "/wakeall");
  EXPECT_EQ(all.status, 200);
  EXPECT_NE(all.body.find(R"({"PCName":"Office PC","MAC":"00:11:22:33:44:55","Status":")" +
                          unreachable + "\"}"),
            std::string::npos)
      << all.body;
  EXPECT_NE(service->output().find("{Office PC 00:11:22:33:44:55 " + unreachable + "}\n"),
            std::string::npos)
      << service->output();
}

// The name function supplies the suffix of each test's name, which GoogleTest limits to letters,
// digits and underscores; hence "http2_tls".
INSTANTIATE_TEST_SUITE_P(Transports, WakeService,
                         ::testing::Values(Transport{"http1", false, false},
                                           Transport{"http2_tls", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
