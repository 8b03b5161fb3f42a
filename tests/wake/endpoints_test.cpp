// The wake handlers called directly, inside a private network namespace where every
// broadcast is caught on 0.0.0.0:9.
#include "wake/endpoints.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

using namespace lupre;

using namespace std::string_literals;

#include "http/handler.hpp"
#include "registry/machine_registry.hpp"
#include "support/logged_in.hpp"
#include "support/network_namespace.hpp"
#include "wake/expected_packet.hpp"
#include "wake/output_capture.hpp"
#include "wake/wake_targets.hpp"

namespace {

// Initialised before main runs, so the process is in its private network before a fixture opens
// its capture or a handler sends anything.
const bool privateNetwork = testing_support::usePrivateNetwork();

// The first octet is zero, so the s suffix is needed: a plain literal would be converted as a C
// string and end before its first byte. The two addresses below have no zero octet.
const std::string packet55 = magicPacketFor("\x00\x11\x22\x33\x44\x55"s);
const std::string packet66 = magicPacketFor("\xAA\xBB\xCC\xDD\xEE\x66");
// No test registers this address for a machine of its own, so this packet can only come from
// expectNothingElseSent.
const std::string markerPacket = magicPacketFor("\x0a\x0b\x0c\x0d\x0e\x0f");

// The path is taken as it is, without percent-encoding, so names with blanks, line feeds or quotes
// reach the handler unchanged.
http::Request makeRequest(std::string path, std::vector<std::string> accepts = {},
                          bool withSession = true) {
  http::Request request;
  request.method = "GET";
  request.path = path;
  // Moved only here, after the copy into request.path; the other way round the path would be
  // filled from a moved-from string.
  request.target = std::move(path);
  request.host = "pc:8443";
  if (withSession) {
    testing_support::presentSession(request);
  }
  // Each entry becomes an Accept field of its own, in order. An empty list adds no field at all,
  // which is a different case from one empty field.
  for (auto& accept : accepts) {
    request.headers.add("Accept", std::move(accept));
  }
  return request;
}

struct Outcome {
  http::Response response;
  std::string output;  // standard output
  std::string log;     // standard error
};

template <typename Handler>
Outcome call(Handler handler, const http::Request& request) {
  Outcome outcome;
  {
    // Both captures end with the block, so their texts are stored in the outcome before that.
    const OutputCapture output(STDOUT_FILENO);
    const OutputCapture log(STDERR_FILENO);
    EXPECT_FALSE(handler(outcome.response, request).moves()) << "a free registry";
    outcome.output = output.text();
    outcome.log = log.text();
  }
  return outcome;
}

class WakeEndpoints : public testing::Test {
 protected:
  // Wakes the marker machine and checks that its packet is the next one caught, so that
  // nothing was sent before it that the test did not expect.
  void expectNothingElseSent() {
    // Sending a known packet avoids having to wait for silence: a stray packet sent earlier would
    // be what next() returns, and the comparison would fail.
    registry_.set("marker", "0a:0b:0c:0d:0e:0f");
    const Outcome marker = call(wakeHandler, makeRequest("/wake/marker"));
    // ASSERT leaves this helper at once when the marker was not sent, since next() would then have
    // no marker to catch.
    ASSERT_EQ(marker.response.status, 200);
    EXPECT_EQ(capture.next(), markerPacket);
    // The helper is also called inside a loop, so the registry must be left as the test had it.
    registry_.remove("marker");
  }

  // Each test gets a new fixture object, so neither packets caught here nor machines registered
  // below carry over from one test to the next.
  testing_support::DatagramCapture capture;
  registry::MachineRegistry registry_;
  // The two handlers on this test's registry, sending to the default targets.
  const http::Handler wakeHandler = [this](http::Response& response, const http::Request& request) {
    return wake::answerWake(response, request, registry_, wake::defaultWakeTargets());
  };
  const http::Handler wakeAllHandler = [this](http::Response& response,
                                              const http::Request& request) {
    wake::answerWakeAll(response, request, registry_, wake::defaultWakeTargets());
  };
};

// The whole body is compared, so a cause that leaked from the log into the answer would fail the
// check.
void expectPlainError(const http::Response& response, int status, const std::string& message) {
  EXPECT_EQ(response.status, status);
  EXPECT_EQ(response.headers.get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response.body.text(), message + "\n");
}

TEST_F(WakeEndpoints, WakeAnswersJsonUnlessAcceptIsExactlyTextHtml) {
  registry_.set("pc", "00:11:22:33:44:55");
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"text/html"}, true},
      {{"text/html", "application/json"}, true},  // only the first field counts
      {{}, false},
      {{""}, false},
      {{"application/json"}, false},
      {{"application/json", "text/html"}, false},
      {{"text/html,application/xhtml+xml"}, false},
      {{"TEXT/HTML"}, false},
      {{"text/html; charset=utf-8"}, false},
      {{"text/html "}, false},
      {{"*/*"}, false},
  };
  for (const auto& [accepts, redirected] : cases) {
    const std::string described = accepts.empty() ? "(none)" : accepts.front();
    const Outcome outcome = call(wakeHandler, makeRequest("/wake/pc", accepts));
    // The packet is expected in every case: the Accept field changes the form of the answer, not
    // whether the machine is woken.
    EXPECT_EQ(capture.next(), packet55) << described;
    if (redirected) {
      EXPECT_EQ(outcome.response.status, 303) << described;
      EXPECT_EQ(outcome.response.headers.get("Location"), "/manage") << described;
    } else {
      EXPECT_EQ(outcome.response.status, 200) << described;
      EXPECT_EQ(outcome.response.headers.get("Content-Type"), "application/json") << described;
      EXPECT_EQ(outcome.response.body.text(), R"({"host":"pc","status":"ok"})"
                                              "\n")
          << described;
    }
    EXPECT_EQ(outcome.log, "") << described;
  }
  expectNothingElseSent();
}

TEST_F(WakeEndpoints, WakeTakesTheWholeRestOfThePathAsTheName) {
  const std::pair<std::string, std::string> cases[] = {
      {"My PC", R"({"host":"My PC","status":"ok"})"},
      {"rack/2/pc", R"({"host":"rack/2/pc","status":"ok"})"},
      {"pc/", R"({"host":"pc/","status":"ok"})"},
      {"<b>&amp;", R"({"host":"\u003cb\u003e\u0026amp;","status":"ok"})"},
      {"B\xC3\xBCro \xE6\x97\xA5", "{\"host\":\"B\xC3\xBCro \xE6\x97\xA5\",\"status\":\"ok\"}"},
      {"quote\"back\\slash", R"({"host":"quote\"back\\slash","status":"ok"})"},
      {"", R"({"host":"","status":"ok"})"},
  };
  for (const auto& [name, json] : cases) {
    // The registry holds just this one name, so an answer of 200 means that exactly this name was
    // looked up. That includes the empty name, which "/wake/" finds here because it is registered.
    registry_.replaceAll({{name, "00:11:22:33:44:55"}});
    const Outcome outcome = call(wakeHandler, makeRequest("/wake/" + name));
    EXPECT_EQ(outcome.response.status, 200) << name;
    EXPECT_EQ(outcome.response.body.text(), json + "\n");
    EXPECT_EQ(capture.next(), packet55) << name;
  }
  expectNothingElseSent();
}

TEST_F(WakeEndpoints, UnknownNameIs404AndNamesAreCaseSensitive) {
  registry_.set("pc1", "00:11:22:33:44:55");
  // With both names registered, each path below is a near miss: another case, a trailing blank,
  // another digit, no name, a trailing slash. Any trimming or folding would find a machine and
  // send a packet.
  registry_.set("pc", "00:11:22:33:44:55");
  for (const std::string path : {"/wake/PC1", "/wake/pc1 ", "/wake/pc2", "/wake/", "/wake/pc/"}) {
    const Outcome outcome = call(wakeHandler, makeRequest(path));
    expectPlainError(outcome.response, 404, "unknown machine");
    EXPECT_EQ(outcome.log, "") << path;
  }
  expectNothingElseSent();
}

TEST_F(WakeEndpoints, FailedSendIs500WithTheCauseOnlyInTheLog) {
  // Only five octets. The registry takes the address as it is, and the error appears when the
  // machine is to be woken.
  registry_.set("bad <1>", "00:11:22:33:44");
  registry_.set("pc", "00:11:22:33:44:55");
  Outcome invalid = call(wakeHandler, makeRequest("/wake/bad <1>"));
  expectPlainError(invalid.response, 500, "failed to wake device");
  // regex_match has to cover the whole log, so this also proves that there is just one line. The
  // time is checked by its shape only.
  EXPECT_TRUE(std::regex_match(
      invalid.log,
      std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d failed to wake bad <1>: invalid MAC address )"
                 R"("00:11:22:33:44": address 00:11:22:33:44: invalid MAC address\n)")))
      << invalid.log;
  {
    // Without a default route the broadcast has nowhere to go and connect fails. The block must
    // end before expectNothingElseSent, whose marker needs the route.
    const testing_support::WithoutDefaultRoute noRoute;
    const Outcome unreachable = call(wakeHandler, makeRequest("/wake/pc"));
    expectPlainError(unreachable.response, 500, "failed to wake device");
    EXPECT_TRUE(unreachable.log.ends_with(
        " failed to wake pc: dial udp: dial udp 255.255.255.255:9: connect: network is "
        "unreachable\n"))
        << unreachable.log;
  }
  expectNothingElseSent();
}

// An address of 8 or 20 octets stays stored, but no packet can wake it (its first six octets
// are another machine's): nothing is sent, and the answer and the log say why.
TEST_F(WakeEndpoints, AnAddressOf8Or20OctetsSendsNothingAndSaysWhy) {
  const std::pair<std::string, int> cases[] = {
      {"00:11:22:33:44:55:66:77", 8},
      {"0011.2233.4455.6677", 8},
      {"00-11-22-33-44-55-66-77-88-99-aa-bb-cc-dd-ee-ff-10-11-12-13", 20},
  };
  for (const auto& [mac, octets] : cases) {
    registry_.replaceAll({{"long", mac}});
    // Accept asks for the redirect to /manage, but a failure is answered with plain text and 500
    // all the same.
    const Outcome wake = call(wakeHandler, makeRequest("/wake/long", {"text/html"}));
    // Unlike the other failures, this one gives its reason in the answer too.
    expectPlainError(wake.response, 500,
                     "failed to wake device: only 6-octet MAC addresses can be woken");
    EXPECT_TRUE(wake.log.ends_with(" failed to wake long: cannot wake \"" + mac + "\": it has " +
                                   std::to_string(octets) +
                                   " octets; only 6-octet MAC addresses can be woken\n"))
        << wake.log;
    // Checked for each address: a handler that cut them to six octets would send the packet of
    // 00:11:22:33:44:55, and next() would return that instead of the marker.
    expectNothingElseSent();
  }
}

// Names come from requests and the machine file: a line feed in one must not start a line of
// its own in the log or on standard output.
TEST_F(WakeEndpoints, LogAndConsoleLinesEscapeWhatIsNotPrintable) {
  // Holds a line feed followed by what looks like a new log line, and a terminal escape sequence.
  const std::string name = "pc\n2006/01/02 15:04:05 forged\x1b[2J";
  registry_.replaceAll({{name, "00:11\r\n"}});
  const Outcome wake = call(wakeHandler, makeRequest("/wake/" + name));
  expectPlainError(wake.response, 500, "failed to wake device");
  // In the pattern \\n stands for a backslash and an n, so a real line feed in the name or the
  // address would not match. The address appears twice, once quoted and once bare, escaped in both
  // places.
  EXPECT_TRUE(std::regex_match(
      wake.log,
      std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d failed to wake pc\\n2006/01/02 15:04:05 )"
                 R"(forged\\x1b\[2J: invalid MAC address "00:11\\r\\n": address 00:11\\r\\n: )"
                 R"(invalid MAC address\n)")))
      << wake.log;

  const Outcome all = call(wakeAllHandler, makeRequest("/wakeall"));
  // Inside the raw strings \n and \x1b are plain text; the only real line feed is the last one.
  EXPECT_EQ(all.output, R"({pc\n2006/01/02 15:04:05 forged\x1b[2J 00:11\r\n invalid MAC address )"
                        R"("00:11\r\n": address 00:11\r\n: invalid MAC address})"
                        "\n");
  // JSON escapes once more. The quoted address already holds a backslash and an r as text, which
  // becomes \\r, while the bare address holds the real carriage return, which becomes \r.
  EXPECT_EQ(all.response.body.text(),
            R"([{"PCName":"pc\n2006/01/02 15:04:05 forged\u001b[2J","MAC":"00:11\r\n",)"
            R"("Status":"invalid MAC address \"00:11\\r\\n\": address 00:11\r\n: )"
            R"(invalid MAC address"}])"
            "\n");
  expectNothingElseSent();
}

TEST_F(WakeEndpoints, WakeAllOfAnEmptyRegistryIsNullAndWritesNothing) {
  const Outcome outcome = call(wakeAllHandler, makeRequest("/wakeall"));
  EXPECT_EQ(outcome.response.status, 200);
  EXPECT_FALSE(outcome.response.headers.has("Content-Type"));
  // An empty list is written as null, not as [].
  EXPECT_EQ(outcome.response.body.text(), "null\n");
  EXPECT_EQ(outcome.output, "");
  expectNothingElseSent();
}

TEST_F(WakeEndpoints, WakeAllReportsEveryMachineInWalkOrder) {
  // The names are listed in byte order ('<', 'O', 'b', 'q'), and the answer, the console lines and
  // the packets are all expected in this same order.
  registry_.replaceAll({
      {"<a>&b", "aa:bb:cc:dd:ee:66"},
      {"Office PC", "00-11-22-33-44-55"},
      {"broken", "00:11:22:33:44:55 "},
      {"quad", "0011.2233.4455.6677"},
  });
  const Outcome outcome = call(wakeAllHandler, makeRequest("/wakeall"));
  EXPECT_EQ(outcome.response.status, 200);
  EXPECT_FALSE(outcome.response.headers.has("Content-Type"));
  // MAC shows the address as it was stored, with its own separators and even the trailing blank of
  // "broken".
  EXPECT_EQ(outcome.response.body.text(),
            R"([{"PCName":"\u003ca\u003e\u0026b","MAC":"aa:bb:cc:dd:ee:66","Status":"OK"},)"
            R"({"PCName":"Office PC","MAC":"00-11-22-33-44-55","Status":"OK"},)"
            R"({"PCName":"broken","MAC":"00:11:22:33:44:55 ","Status":"invalid MAC address )"
            R"(\"00:11:22:33:44:55 \": address 00:11:22:33:44:55 : invalid MAC address"},)"
            R"({"PCName":"quad","MAC":"0011.2233.4455.6677","Status":"cannot wake )"
            R"(\"0011.2233.4455.6677\": it has 8 octets; only 6-octet MAC addresses can be )"
            R"(woken"}])"
            "\n");
  // The two blanks after the address of "broken" are the one stored in it and the one that
  // separates the fields.
  EXPECT_EQ(outcome.output,
            "{<a>&b aa:bb:cc:dd:ee:66 OK}\n"
            "{Office PC 00-11-22-33-44-55 OK}\n"
            "{broken 00:11:22:33:44:55  invalid MAC address \"00:11:22:33:44:55 \": address "
            "00:11:22:33:44:55 : invalid MAC address}\n"
            "{quad 0011.2233.4455.6677 cannot wake \"0011.2233.4455.6677\": it has 8 octets; "
            "only 6-octet MAC addresses can be woken}\n");
  // Two packets for four machines, in walk order: "broken" and "quad" send none.
  EXPECT_EQ(capture.next(), packet66);
  EXPECT_EQ(capture.next(), packet55);
  // /wakeall reports its failures in the answer and on standard output, not in the log.
  EXPECT_EQ(outcome.log, "");
  expectNothingElseSent();
}

TEST_F(WakeEndpoints, WakeAllGoesOnAfterFailuresAndReportsTheirText) {
  // Two machines that both fail show that the second is still tried after the first.
  registry_.replaceAll({{"a", "00:11:22:33:44:55"}, {"b", "00:11:22:33:44:55"}});
  const std::string reason =
      "dial udp: dial udp 255.255.255.255:9: connect: network is unreachable";
  {
    const testing_support::WithoutDefaultRoute noRoute;
    const Outcome outcome = call(wakeAllHandler, makeRequest("/wakeall"));
    // The status stays 200 even when no machine could be woken; each failure is told in its own
    // Status.
    EXPECT_EQ(outcome.response.status, 200);
    // The reason has no character that JSON escapes, so it can be put into the expected text as it
    // is.
    EXPECT_EQ(outcome.response.body.text(),
              R"([{"PCName":"a","MAC":"00:11:22:33:44:55","Status":")" + reason +
                  R"("},{"PCName":"b","MAC":"00:11:22:33:44:55","Status":")" + reason + "\"}]\n");
    EXPECT_EQ(outcome.output,
              "{a 00:11:22:33:44:55 " + reason + "}\n{b 00:11:22:33:44:55 " + reason + "}\n");
  }
  expectNothingElseSent();
}

}  // namespace
