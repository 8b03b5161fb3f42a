// The wake handlers behind the real HTTP server and router, inside a private network
// namespace: what a client sends and gets over the wire, and the datagrams that go out.
#include "service/routes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "http/router.hpp"
#include "support/client.hpp"
#include "support/logged_in.hpp"
#include "support/network_namespace.hpp"
#include "support/running_server.hpp"
#include "wake/endpoints.hpp"
#include "wake/expected_packet.hpp"
#include "wake/output_capture.hpp"

using namespace lupre;

namespace {

using testing_support::fetch;
using testing_support::FetchOptions;

// Initialised before main, and so before a fixture opens a socket: a socket belongs to the network
// namespace it is made in, so server, client and captures must all come later.
const bool privateNetwork = testing_support::usePrivateNetwork();

const std::string sessionCookie = "Cookie: " + testing_support::sessionCookie();

FetchOptions options(const std::string& method, const std::string& accept = "") {
  FetchOptions options;
  options.method = method;
  if (method != "GET") {
    options.body = "ignored=1";
  }
  if (!accept.empty()) {
    options.headers.push_back("Accept: " + accept);
  }
  return options;
}

// The length is given because the first octet is zero: from the bare literal the string would end
// there and be empty.
const std::string packet55 = magicPacketFor(std::string("\x00\x11\x22\x33\x44\x55", 6));

// Built before a test fills the registry, so the handlers have to look machines up when a request
// comes, not when they are registered.
http::Router makeRouter(service::Service& service) {
  http::Router router;
  service::registerRoutes(router, service);
  return router;
}

class WakeRoutes : public testing::Test {
 protected:
  void SetUp() override { testing_support::logIn(service.sessions); }

  // Takes the options by value, so the session cookie is added to a copy; a test that needs a
  // request without it calls fetch directly.
  testing_support::Reply request(const std::string& path, FetchOptions sent = options("GET")) {
    sent.headers.push_back(sessionCookie);
    return fetch(server.url(path), sent);
  }

  // The order matters: the router is made from the service and the server from the router, and
  // destruction runs backwards, so the server goes while both still exist. The capture comes first
  // and is in place before a request can be served.
  testing_support::DatagramCapture capture;
  service::Service service;
  http::Router router = makeRouter(service);
  testing_support::RunningServer server{router};
};

TEST_F(WakeRoutes, EveryMethodWakesTheMachineNamedByTheDecodedPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"/wake/My%20PC", R"({"host":"My PC","status":"ok"})"},
      {"/wake/rack/2", R"({"host":"rack/2","status":"ok"})"},
      {"/wake/%3Cb%3E%26x", R"({"host":"\u003cb\u003e\u0026x","status":"ok"})"},
      {"/wake/B%C3%BCro", "{\"host\":\"B\xC3\xBCro\",\"status\":\"ok\"}"},
  };
  service.registry.replaceAll({{"My PC", "00:11:22:33:44:55"},
                               {"rack/2", "00-11-22-33-44-55"},
                               {"<b>&x", "0011.2233.4455"},
                               {"B\xC3\xBCro", "00:11:22:33:44:55"}});
  for (const auto& [path, json] : cases) {
    for (const std::string method : {"GET", "POST", "PUT", "DELETE"}) {
      const auto reply = request(path, options(method));
      EXPECT_EQ(reply.status, 200) << method << " " << path;
      EXPECT_EQ(reply.header("Content-Type"), "application/json") << method << " " << path;
      EXPECT_EQ(reply.body, json + "\n") << method << " " << path;
      EXPECT_EQ(capture.next(), packet55) << method << " " << path;
    }
  }
}

TEST_F(WakeRoutes, WakeAllArrivesAsPlainTextUtf8) {
  {
    // With no machines the list is null, not an empty array.
    const auto empty = request("/wakeall");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(empty.body, "null\n");
  }
  service.registry.replaceAll({{"<pc>", "00:11:22:33:44:55"}, {"x", "bad"}});
  // The server runs in this process, so redirecting its standard output catches the line printed
  // for each machine.
  OutputCapture output(STDOUT_FILENO);
  const auto reply = request("/wakeall", options("POST"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(reply.body,
            R"([{"PCName":"\u003cpc\u003e","MAC":"00:11:22:33:44:55","Status":"OK"},)"
            R"({"PCName":"x","MAC":"bad","Status":"invalid MAC address \"bad\": address bad: )"
            R"(invalid MAC address"}])"
            "\n");
  EXPECT_EQ(output.text(),
            "{<pc> 00:11:22:33:44:55 OK}\n"
            "{x bad invalid MAC address \"bad\": address bad: invalid MAC address}\n");
  // Only the machine with a valid address sends; the bad one is reported in its own entry and the
  // reply stays 200.
  EXPECT_EQ(capture.next(), packet55);
}

// The guard decides before anything is woken, whatever else the request carries (a cross-site
// mark included): no datagram, no console line, only the redirect to the login.
TEST_F(WakeRoutes, WithoutSessionNothingIsWoken) {
  service.registry.replaceAll({{"Office PC", "00:11:22:33:44:55"}});
  OutputCapture output(STDOUT_FILENO);
  for (const std::string path : {"/wake/Office%20PC", "/wakeall"}) {
    // No cookie header, an empty session value, and a 64-character value that belongs to no
    // session; with two paths and the cross-site choice that makes twelve requests.
    for (const std::string& cookie :
         {std::string(), std::string("session="), "session=" + std::string(64, 'a')}) {
      for (const bool crossSite : {false, true}) {
        FetchOptions sent = options("POST");
        if (!cookie.empty()) {
          sent.headers.push_back("Cookie: " + cookie);
        }
        if (crossSite) {
          sent.headers.push_back("Sec-Fetch-Site: cross-site");
        }
        const auto reply = fetch(server.url(path), sent);
        const std::string shown =
            path + " with \"" + cookie + "\"" + (crossSite ? ", cross-site" : "");
        EXPECT_EQ(reply.status, 303) << shown;
        EXPECT_EQ(reply.header("Location"), "/login") << shown;
      }
    }
  }
  EXPECT_EQ(output.text(), "");
  // The next datagram is the one this wake sends: none went out before it.
  ASSERT_EQ(request("/wake/Office%20PC").status, 200);
  EXPECT_EQ(capture.next(), packet55);
}

}  // namespace
