#include "service/routes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "http/router.hpp"
#include "registry/machine_registry.hpp"
#include "support/logged_in.hpp"
#include "support/service_routes.hpp"
#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

using testing_support::writeFile;

// What the route table answers, whatever handler ends up behind a path. The wake routes are
// left to wake/routes_test.cpp, whose requests may broadcast and so run in a private network.
struct RouteCase {
  const char* method;
  const char* path;
  bool loggedIn;
  bool crossSite;  // marked as sent by another site's page
  int status;
  const char* shows;  // the Location of a redirect, else a piece of the body
};

class RouteTable : public testing::Test {
 protected:
  void SetUp() override {
    writeFile(staticDir_ / "site.css", "body{}");
    routes_.service.settings.staticRoot = staticDir_.path().string();
    testing_support::logIn(routes_.service.sessions);
  }

  testing_support::TempDir staticDir_;
  testing_support::ServiceRoutes routes_;
};

TEST_F(RouteTable, EachPathAnswersByItsPolicies) {
  const RouteCase cases[] = {
      // The login page and the static files are reached without a session, from any site;
      // only the login's POST is refused from another site.
      {"GET", "/login", false, true, 200, "<title>Login</title>"},
      {"POST", "/login", false, true, 403, "cross-site request refused"},
      {"GET", "/static/site.css", false, true, 200, "body{}"},
      // Another site's page cannot log the administrator out, not even by a link.
      {"GET", "/logout", true, true, 403, "cross-site request refused"},
      {"POST", "/logout", true, true, 403, "cross-site request refused"},
      // Pages and reads answer another site's request too: it cannot see the answer.
      {"GET", "/list", true, true, 200, "{\"old\":\"00:11:22:33:44:55\"}"},
      {"GET", "/manage", true, true, 200, "WoL Manager"},
      {"GET", "/", true, false, 200, "WoL Manager"},
      // Exact patterns take only their own path; the rest falls to "/" and its guard.
      {"GET", "/login/", true, false, 200, "WoL Manager"},
      {"GET", "/list/x", true, false, 200, "WoL Manager"},
      {"GET", "/wakeall/", true, false, 200, "WoL Manager"},
      {"GET", "/nowhere", true, false, 200, "WoL Manager"},
      {"GET", "/login/", false, false, 303, "/login"},
      {"GET", "/nowhere", false, false, 303, "/login"},
  };
  routes_.service.registry.replaceAll({{"old", "00:11:22:33:44:55"}});
  for (const RouteCase& c : cases) {
    http::Request request;
    request.method = c.method;
    request.path = c.path;
    request.target = c.path;
    request.host = "pc:8443";
    if (c.loggedIn) {
      testing_support::presentSession(request);
    }
    if (c.crossSite) {
      request.headers.add("Sec-Fetch-Site", "cross-site");
    }
    const http::Response response = routes_.answer(request);
    const std::string shown = std::string(c.method) + " " + c.path +
                              (c.loggedIn ? ", logged in" : "") +
                              (c.crossSite ? ", cross-site" : "");
    EXPECT_EQ(response.status, c.status) << shown;
    if (c.status == 303) {
      EXPECT_EQ(response.headers.get("Location"), c.shows) << shown;
    } else {
      EXPECT_NE(response.body.text().find(c.shows), std::string::npos) << shown;
    }
  }
}

// Which pool a route's handler runs on is the table's to say; the server test shows what
// each pace does.
TEST(RegisterRoutes, EveryPathRunsOnItsPace) {
  service::Service service;
  http::Router router;
  service::registerRoutes(router, service);
  using http::Pace;
  const std::pair<const char*, Pace> cases[] = {
      {"/login", Pace::quick},    {"/logout", Pace::quick},    {"/static/x", Pace::quick},
      {"/list", Pace::quick},     {"/wake/PC 1", Pace::quick}, {"/wakeall", Pace::waits},
      {"/manage", Pace::quick},   {"/", Pace::quick},          {"/add", Pace::changes},
      {"/remove", Pace::changes}, {"/wakeall/", Pace::quick},
  };
  for (const auto& [path, pace] : cases) {
    http::Request request;
    request.method = "GET";
    request.target = path;
    request.path = path;
    http::Response response;
    const http::Route* route = router.route(request, response);
    ASSERT_NE(route, nullptr) << path;
    EXPECT_EQ(route->pace, pace) << path;
  }
}

TEST(RegisterRoutes, SubtreesWithoutTheirSlashAreRedirected) {
  service::Service service;
  http::Router router;
  service::registerRoutes(router, service);
  for (const std::string path : {"/static", "/wake"}) {
    http::Request request;
    request.method = "GET";
    request.target = path;
    request.path = path;
    http::Response response;
    EXPECT_EQ(router.route(request, response), nullptr) << path;
    EXPECT_EQ(response.status, 301) << path;
    EXPECT_EQ(response.headers.get("Location"), path + "/");
  }
}

// The guard runs first and alone: without a valid session no guarded route reads, changes or
// wakes anything, whatever else the request carries (a cross-site mark included). The wake
// routes are checked the same way inside a private network (wake/routes_test.cpp).
TEST(RegisterRoutes, WithoutSessionEveryGuardedRouteOnlyRedirects) {
  testing_support::ServiceRoutes routes;
  const registry::MachineTable before = {{"old", "00:11:22:33:44:55"}};
  routes.service.registry.replaceAll(before);
  const std::string token(64, 'a');
  for (const char* path : {"/list", "/manage", "/", "/add", "/remove"}) {
    for (const char* cookie : {"", "session=", "session=0000", "Session="}) {
      for (const bool crossSite : {false, true}) {
        http::Request request;
        request.method = "POST";
        request.path = path;
        request.target = std::string(path) + "?name=pc&mac=00:11:22:33:44:66";
        request.rawQuery = "name=pc&mac=00:11:22:33:44:66";
        request.host = "pc:8443";
        if (*cookie != '\0') {
          request.headers.add("Cookie", std::string(cookie) + (cookie[0] == 'S' ? token : ""));
        }
        if (crossSite) {
          request.headers.add("Sec-Fetch-Site", "cross-site");
        }
        const http::Response response = routes.answer(request);
        const std::string shown = std::string(path) + " with \"" + cookie + "\"";
        EXPECT_EQ(response.status, 303) << shown;
        EXPECT_EQ(response.headers.get("Location"), "/login") << shown;
        EXPECT_EQ(response.body.text().find("WoL Manager"), std::string::npos) << shown;
        EXPECT_EQ(response.body.text().find('{'), std::string::npos) << shown;
        registry::MachineTable now;
        routes.service.registry.read(
            [&](const registry::MachineTable& machines) { now = machines; });
        EXPECT_EQ(now, before) << shown;
      }
    }
  }
}

}  // namespace
