// The cross-site refusal of the real service binary, logged in as the administrator would be,
// on every route that acts, inside a private network namespace that the service inherits: a
// wake that slipped through would broadcast, and its datagram is caught on 0.0.0.0:9. For each
// refused request the test shows that nothing happened: no datagram, no change, the session
// still valid, no failure counted.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/client.hpp"
#include "support/network_namespace.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"
#include "support/transport.hpp"
#include "wake/expected_packet.hpp"

namespace {

using namespace testing_support;

const bool privateNetwork = usePrivateNetwork();

const std::string packetOffice = magicPacketFor(std::string("\x00\x11\x22\x33\x44\x55", 6));
const std::string packetLab = magicPacketFor("\xAA\xBB\xCC\xDD\xEE\x66");
constexpr char machines[] = R"({"Lab":"aa:bb:cc:dd:ee:66","Office PC":"00:11:22:33:44:55"})"
                            "\n";
constexpr char password[] = "own pass";

using testing_support::Transport;

// What a request carries to say where it comes from.
struct Provenance {
  std::string name;
  std::vector<std::string> fields;
  bool refused;
};

class CrossSiteService : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    writeFile(work / "machines.json", machines);
    std::filesystem::create_directories(work / "static");
    writeFile(work / "static" / "site.css", "body{}\n");
    service = std::make_unique<RunningService>(
        work.path(), ServiceSettings{.tls = GetParam().tls, .password = password});
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
    logIn();
  }

  void TearDown() override { EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors(); }

  void logIn() {
    const Reply login = service->logIn();
    ASSERT_EQ(login.status, 303) << login.body;
  }

  std::string origin() const { return service->url(""); }
  // The same host, another port: another site's server on the same box.
  std::string otherPortOrigin() const {
    const unsigned short port = service->port();
    const std::string own = origin();
    return own.substr(0, own.rfind(':') + 1) + std::to_string(port == 1 ? 2 : port - 1);
  }

  // The header cases: what each browser sends, and what a script sends.
  std::vector<Provenance> provenances() const {
    return {
        {"Sec-Fetch-Site cross-site", {"Sec-Fetch-Site: cross-site"}, true},
        {"Sec-Fetch-Site same-site", {"Sec-Fetch-Site: same-site"}, true},
        {"Sec-Fetch-Site same-origin",
         {"Sec-Fetch-Site: same-origin", "Origin: " + origin(), "Referer: " + origin() + "/manage"},
         false},
        {"Sec-Fetch-Site none", {"Sec-Fetch-Site: none"}, false},
        {"own Origin", {"Origin: " + origin()}, false},
        {"other Origin", {"Origin: http://evil.example"}, true},
        {"Origin null", {"Origin: null"}, true},
        {"Origin of another port", {"Origin: " + otherPortOrigin()}, true},
        {"own Origin, cross-site", {"Origin: " + origin(), "Sec-Fetch-Site: cross-site"}, true},
        {"own Referer", {"Referer: " + origin() + "/manage"}, false},
        {"other Referer", {"Referer: http://evil.example/page"}, true},
        {"nothing at all", {}, false},
    };
  }

  Reply send(const std::string& method, const std::string& target,
             std::vector<std::string> headers = {}, bool withSession = true) const {
    FetchOptions options;
    options.http2 = GetParam().http2;
    options.method = method;
    options.headers = std::move(headers);
    if (withSession) {
      options.headers.push_back(service->cookieHeader());
    }
    if (method == "POST") {
      options.body = "";
    }
    Reply reply = fetch(service->url(target), options);
    EXPECT_EQ(reply.httpVersion, GetParam().tls ? 20 : 11) << target;
    return reply;
  }

  std::string listed() const {
    const Reply reply = send("GET", "/list");
    EXPECT_EQ(reply.status, 200) << "the session no longer holds";
    return reply.body;
  }

  // The next datagram is the one this wake sends: nothing went out before it.
  void expectNoWakeSoFar() {
    ASSERT_EQ(send("GET", "/wake/Lab").status, 200);
    EXPECT_EQ(capture.next(), packetLab);
  }

  DatagramCapture capture;
  TempDir work;
  std::unique_ptr<RunningService> service;
};

// One route that acts: its request, what shows that it acted, and what shows that it did not.
struct ActingRoute {
  std::string method;
  std::string target;
  std::function<void(const Reply&)> acted;
  std::function<void()> didNothing;
};

TEST_P(CrossSiteService, EveryRouteThatActsRefusesOtherSitesAndNothingHappens) {
  const ActingRoute routes[] = {
      {"GET", "/wake/Office%20PC",
       [&](const Reply& reply) {
         EXPECT_EQ(reply.status, 200);
         EXPECT_EQ(capture.next(), packetOffice);
       },
       [&] { expectNoWakeSoFar(); }},
      {"POST", "/wake/Office%20PC",
       [&](const Reply& reply) {
         EXPECT_EQ(reply.status, 200);
         EXPECT_EQ(capture.next(), packetOffice);
       },
       [&] { expectNoWakeSoFar(); }},
      {"GET", "/wakeall",
       [&](const Reply& reply) {
         EXPECT_EQ(reply.status, 200);
         EXPECT_EQ(capture.next(), packetLab);
         EXPECT_EQ(capture.next(), packetOffice);
       },
       [&] { expectNoWakeSoFar(); }},
      {"GET", "/add?name=new&mac=00:11:22:33:44:77",
       [&](const Reply& reply) {
         EXPECT_EQ(reply.status, 303);
         EXPECT_NE(listed().find("\"new\""), std::string::npos);
         ASSERT_EQ(send("POST", "/remove?name=new").status, 303);
       },
       [&] { EXPECT_EQ(listed(), machines); }},
      {"POST", "/remove?name=Lab",
       [&](const Reply& reply) {
         EXPECT_EQ(reply.status, 303);
         EXPECT_EQ(listed().find("\"Lab\""), std::string::npos);
         ASSERT_EQ(send("POST", "/add?name=Lab&mac=aa:bb:cc:dd:ee:66").status, 303);
       },
       [&] { EXPECT_EQ(listed(), machines); }},
      {"GET", "/logout",
       [&](const Reply& reply) {
         EXPECT_EQ(reply.status, 303);
         EXPECT_EQ(send("GET", "/list").status, 303);  // the session has ended
         logIn();
       },
       [&] { EXPECT_EQ(listed(), machines); }},
  };
  for (const ActingRoute& route : routes) {
    for (const Provenance& provenance : provenances()) {
      SCOPED_TRACE(route.method + " " + route.target + ", " + provenance.name);
      const Reply reply = send(route.method, route.target, provenance.fields);
      if (provenance.refused) {
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.body, "cross-site request refused\n");
        route.didNothing();
        EXPECT_EQ(listed(), machines);
      } else {
        route.acted(reply);
      }
    }
  }
}

// Another site's page cannot spend the administrator's guesses: five of its wrong logins
// (refused, so not counted), and the administrator's own login still succeeds. The login page
// itself stays reachable from anywhere.
TEST_P(CrossSiteService, OtherSitesCannotLockTheAdministratorOut) {
  for (const Provenance& provenance : provenances()) {
    SCOPED_TRACE(provenance.name);
    if (provenance.refused) {
      for (int i = 0; i < 5; ++i) {
        const Reply reply =
            send("POST", "/login?username=root&password=wrong", provenance.fields, false);
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.body, "cross-site request refused\n");
      }
      EXPECT_EQ(listed(), machines);  // the session still holds
    }
    const Reply own =
        send("POST", "/login?username=root&password=own%20pass",
             provenance.refused ? std::vector<std::string>{} : provenance.fields, false);
    EXPECT_EQ(own.status, 303);
    EXPECT_EQ(own.header("Location"), "/manage");
    const Reply page = send("GET", "/login", provenance.fields, false);
    EXPECT_EQ(page.status, 200);
  }
}

// Nothing that needs a session, and not the login page, is kept by a cache; static files keep
// their validators instead.
TEST_P(CrossSiteService, SessionAnswersAndTheLoginPageAreNotStored) {
  const std::pair<std::string, std::string> requests[] = {
      {"GET", "/login"},   {"POST", "/login?username=root&password=wrong"},
      {"GET", "/manage"},  {"GET", "/"},
      {"GET", "/list"},    {"GET", "/wake/Lab"},
      {"GET", "/wakeall"}, {"GET", "/add"},
      {"POST", "/remove"}, {"GET", "/nowhere"},
  };
  for (const auto& [method, target] : requests) {
    const Reply reply = send(method, target);
    EXPECT_EQ(reply.headerValues("Cache-Control"), std::vector<std::string>{"no-store"})
        << method << " " << target << " " << reply.status;
  }
  // Without a session too: the redirect to the login page.
  const Reply away = send("GET", "/manage", {}, false);
  EXPECT_EQ(away.status, 303);
  EXPECT_EQ(away.header("Cache-Control"), "no-store");

  const Reply file = send("GET", "/static/site.css", {}, false);
  EXPECT_EQ(file.status, 200);
  EXPECT_FALSE(file.hasHeader("Cache-Control"));
  EXPECT_TRUE(file.hasHeader("Last-Modified"));
}

INSTANTIATE_TEST_SUITE_P(Transports, CrossSiteService,
                         ::testing::Values(Transport{"http1", false, false},
                                           Transport{"http2_tls", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
